/*
 * Turns keys, menu actions, focus changes and resizes of a table view into calls of closures that
 * its owner sets. Closures that answer yes or no gate the ones that act, and an empty one counts
 * as no. While isRenaming is set or editsCell() is true, keys go to the view's own handling, and
 * deleting and the column menu stay off. The owner must call refreshActions whenever an answer may
 * have changed, since the actions do not ask by themselves.
 */
#include "ui/browser/FileTable.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QResizeEvent>

namespace tervalane {

namespace {

void run(const std::function<void()>& closure) {
    if (closure)
        closure();
}

bool ask(const std::function<bool()>& closure) {
    return closure && closure();
}

} // namespace

FileTable::FileTable(QWidget* parent) : QTableView(parent) {
    copyAction_ = makeAction(QStringLiteral("Copy"), &FileTable::copyFiles);
    copyAction_->setShortcut(QKeySequence::Copy);
    pasteAction_ = makeAction(QStringLiteral("Paste"), &FileTable::pasteFiles);
    pasteAction_->setShortcut(QKeySequence::Paste);
    // Delete and Backspace reach deleteFiles() through the key table.
    deleteAction_ = makeAction(QStringLiteral("Delete"), &FileTable::deleteFiles);
    renameAction_ = makeAction(QStringLiteral("Rename"), &FileTable::renameBrowserSelection);
    renameAction_->setShortcut(QKeySequence(Qt::Key_F2));
    columnsAction_ = makeAction(QStringLiteral("Columns"), &FileTable::showBrowserColumns);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    refreshActions();
}

QAction* FileTable::makeAction(const QString& title, void (FileTable::*perform)()) {
    auto* action = new QAction(title, this);
    // Limits the shortcuts to focus inside this table, so two tables in one window do not compete
    // for the same Copy or F2.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, [this, perform] { (this->*perform)(); });
    addAction(action);
    return action;
}

void FileTable::refreshActions() {
    copyAction_->setEnabled(ask(canCopySelection));
    pasteAction_->setEnabled(ask(canPasteSelection));
    deleteAction_->setEnabled(!isRenaming && !editsCell() && ask(canDeleteSelection));
    renameAction_->setEnabled(!isRenaming && ask(canRenameSelection));
    columnsAction_->setEnabled(!isRenaming && !editsCell() && ask(hasColumnMenu));
}

void FileTable::copyFiles() {
    if (!ask(copySelection))
        QApplication::beep();
}

void FileTable::pasteFiles() {
    if (!ask(pasteSelection))
        QApplication::beep();
}

void FileTable::deleteFiles() {
    // Checked here too, because the key table calls this directly, past the action's enabled
    // state.
    if (isRenaming || editsCell())
        return;
    if (ask(canDeleteSelection))
        run(deleteSelection);
}

void FileTable::renameBrowserSelection() {
    if (isRenaming)
        return;
    if (ask(canRenameSelection))
        run(renameSelection);
}

void FileTable::showBrowserColumns() {
    if (isRenaming || editsCell() || !ask(hasColumnMenu))
        return;
    run(focus);
    run(showColumns);
}

void FileTable::keyPressEvent(QKeyEvent* event) {
    if (isRenaming || editsCell())
        return QTableView::keyPressEvent(event);
    // The keypad flag is not a modifier here: keypad Enter is Return.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    // Only exact chords count: Control+Down opens, while Control+Shift+Down is left to the view.
    if (modifiers == Qt::ControlModifier) {
        if (key == Qt::Key_Down)
            return run(openSelection);
        if (key == Qt::Key_Up)
            return run(goToParent);
        return QTableView::keyPressEvent(event);
    }
    if (modifiers != Qt::NoModifier)
        return QTableView::keyPressEvent(event);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return run(returnSelection);
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return deleteFiles();
    case Qt::Key_Space:
        return run(quickLook);
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Holding the key must not walk up more than one folder.
        if (event->isAutoRepeat())
            return;
        // Forward follows the reading direction. Left to right, Right gives true == true and
        // enters the folder; right to left, Right gives true == false and goes to the parent,
        // while Left gives false == false and enters.
        const bool forward = (key == Qt::Key_Right) == (layoutDirection() == Qt::LeftToRight);
        return run(forward ? enterFolder : goToParent);
    }
    default:
        return QTableView::keyPressEvent(event);
    }
}

void FileTable::contextMenuEvent(QContextMenuEvent* event) {
    if (isRenaming) {
        // Taking the focus back ends the edit; an edit that stays open keeps
        // the menu away.
        setFocus(Qt::OtherFocusReason);
        // Read again because setFocus can run the editor's FocusOut, and with it finishRename,
        // before it returns.
        if (isRenaming)
            return;
    }
    // A click arrives in the viewport's coordinates; the menu key at the
    // current row.
    const bool mouse = event->reason() == QContextMenuEvent::Mouse;
    const QPoint at = mouse ? event->pos() : visualRect(currentIndex()).center();
    const int row = rowAt(at.y());
    // A click on a row already selected keeps the whole selection, so the menu can act on several
    // rows; a click on another row replaces it. Below the last row, row is -1: the selection stays
    // as it is and buildMenu gets the -1.
    if (row >= 0 && !selectionModel()->isRowSelected(row, QModelIndex()))
        selectionModel()->select(model()->index(row, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    run(focus);
    if (!buildMenu)
        return;
    if (QMenu* menu = buildMenu(row)) {
        // popup returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mouse ? event->globalPos() : viewport()->mapToGlobal(at));
    }
}

void FileTable::keyboardSearch(const QString& search) {
    // Typing matches names only, whichever cell of the row is current.
    const QModelIndex current = currentIndex();
    // The view searches the column of the current cell. NoUpdate moves that cell alone and leaves
    // the selected rows as they are.
    if (current.isValid() && current.column() != 0)
        selectionModel()->setCurrentIndex(current.siblingAtColumn(0),
                                          QItemSelectionModel::NoUpdate);
    QTableView::keyboardSearch(search);
}

void FileTable::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    run(focus);
}

void FileTable::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    // A widget can be shown more than once, so attachedToWindow has to bear repeated calls.
    run(attachedToWindow);
}

bool FileTable::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize && widthChanged) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // A change of height alone is not reported, and widthChanged runs before the view handles
        // the resize.
        if (resize->oldSize().width() != resize->size().width())
            widthChanged();
    }
    return QTableView::viewportEvent(event);
}

} // namespace tervalane
