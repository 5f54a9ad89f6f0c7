/*
 * Builds the line edit of an inline rename and turns the keys and focus changes it sees into two
 * signals, cancelled or committed. createEditor and setEditorData prepare the field when the view
 * opens it; from then on eventFilter decides how the edit ends. The receiver of a signal then
 * calls close, since eventFilter does not remove the editor itself.
 */
#include "ui/browser/FileCellDelegate.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace tervalane {

namespace {

// Set on the editor while an input method composes in it.
constexpr const char* composingProperty = "tervalaneComposing";

} // namespace

void FileCellDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = index.column() == 0 ? Qt::ElideMiddle : Qt::ElideRight;
}

QWidget* FileCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex&) const {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(true);
    return editor;
}

void FileCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* field = qobject_cast<QLineEdit*>(editor)) {
        field->setFont(index.data(Qt::FontRole).value<QFont>());
        field->setText(index.data(Qt::EditRole).toString());
    }
}

// Left empty so that, whatever the view does on closing, the typed name reaches its receiver
// through renameCommitted alone.
void FileCellDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

void FileCellDelegate::close(QWidget* editor) {
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Events of the editor skip the base filter, which would commit and close on its own terms. One
// edit can report twice: closing after Escape may take the focus away and send renameCommitted as
// well, so the receiver must heed the first signal only, as finishRename does.
bool FileCellDelegate::eventFilter(QObject* watched, QEvent* event) {
    auto* editor = qobject_cast<QLineEdit*>(watched);
    if (!editor)
        return QStyledItemDelegate::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::InputMethod: {
        const auto* input = static_cast<QInputMethodEvent*>(event);
        // An empty preedit string ends the composition, so the next Return commits the name.
        editor->setProperty(composingProperty, !input->preeditString().isEmpty());
        return false;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return while composing confirms the composition, not the name.
        if (editor->property(composingProperty).toBool())
            return false;
        switch (key->key()) {
        case Qt::Key_Escape:
            emit renameCancelled(editor);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit renameCommitted(editor, editor->text(), true);
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            emit renameCommitted(editor, editor->text(), false);
            return true;
        default:
            return false;
        }
    }
    case QEvent::FocusOut: {
        // A popup or another window taking the focus for a while does not
        // end the edit; a click elsewhere in the window does.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            emit renameCommitted(editor, editor->text(), false);
        return false;
    }
    default:
        return false;
    }
}

} // namespace tervalane
