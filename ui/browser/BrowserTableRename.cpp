#include "platform/qt/EventLoop.h"
#include "ui/browser/BrowserTable.h"
#include "ui/browser/FileCellDelegate.h"
#include "ui/browser/FileTable.h"
#include "ui/browser/FileTableModel.h"

#include <QFileInfo>
#include <QLineEdit>

// Inline rename: the Name cell becomes a line edit; Return commits and
// Escape reverts (both give the focus back to the table), leaving the field
// commits, and new rows cancel. The workspace gets the name on a later turn,
// once the editor is gone, and checks it again there.

namespace tervalane {

QLineEdit* BrowserTable::renameField() const {
    return renameField_.data();
}

void BrowserTable::beginRename() {
    if (rename_)
        return;
    const std::optional<FileRow> row = singleSelectedRow();
    if (!row || !operations_.canDelete({*row}, pane_))
        return;
    const QModelIndex index =
        model_->index(table_->selectionModel()->selectedRows().front().row(), 0);
    table_->scrollTo(index);
    focusPane();
    rename_ = BrowserRename{
        Uuid::random(),         pane_, *row, workspace_.localDirectory(), workspace_.remotePath(),
        workspace_.connection()};
    table_->isRenaming = true;
    model_->setEditableRow(index.row());
    table_->edit(index);
    auto* field = qobject_cast<QLineEdit*>(table_->indexWidget(index));
    if (!field) {
        finishRename(std::nullopt, false);
        return;
    }
    renameField_ = field;
    // A file's base name, so typing keeps its extension; a folder's, or a
    // name with nothing before its extension (".profile"), whole. Lengths
    // are UTF-16, as the field counts.
    const QString name = QString::fromStdString(row->name());
    qsizetype length = name.size();
    if (row->kind() == EntryKind::file) {
        const qsizetype base = QFileInfo(name).completeBaseName().size();
        if (base >= 1)
            length = base;
    }
    field->setSelection(0, static_cast<int>(length));
    table_->refreshActions();
}

void BrowserTable::finishRename(std::optional<QString> newName, bool restoreFocus) {
    // Only the first way of ending counts; the editor's focus loss as it
    // goes arrives after and finds nothing.
    if (!rename_)
        return;
    const BrowserRename rename = std::move(*rename_);
    rename_.reset();
    QPointer<QLineEdit> field = renameField_;
    renameField_.clear();
    table_->isRenaming = false;
    model_->setEditableRow(std::nullopt);
    // The view drops the editor, and the cell shows the row's name until a
    // new listing brings the renamed one.
    if (field)
        delegate_->close(field);
    if (restoreFocus)
        table_->setFocus(Qt::OtherFocusReason);
    table_->refreshActions();
    if (newName && newName->toStdString() != rename.row.name()) {
        QPointer<BrowserTable> self(this);
        BrowserFileOperations* operations = &operations_;
        postTo(this, [self, operations, rename, name = newName->toStdString()] {
            if (self)
                operations->renameInline(rename, name);
        });
    }
}

} // namespace tervalane
