/*
 * Gives cells a combo box when the model returns titles under pickerRole, and the standard Qt
 * editor otherwise. A view calls createEditor, then setEditorData to load the current title; a
 * user's pick emits commitData, which leads the view to call setModelData and so the model's
 * setData.
 */
#include "ui/compare/CompareActionDelegate.h"

#include "ui/compare/CompareTableModel.h"

#include <QComboBox>

namespace tervalane {

QWidget* CompareActionDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
    const QStringList choices = index.data(CompareTableModel::pickerRole).toStringList();
    if (choices.isEmpty())
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* picker = new QComboBox(parent);
    picker->addItems(choices);
    picker->setAccessibleName(index.data(Qt::AccessibleTextRole).toString());
    // A choice applies at once, not when the editor closes.
    connect(picker, &QComboBox::activated, this,
            [this, picker] { emit const_cast<CompareActionDelegate*>(this)->commitData(picker); });
    return picker;
}

void CompareActionDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* picker = qobject_cast<QComboBox*>(editor)) {
        // Selecting by code does not emit activated, so loading the title commits nothing.
        picker->setCurrentText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void CompareActionDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                         const QModelIndex& index) const {
    if (auto* picker = qobject_cast<QComboBox*>(editor)) {
        model->setData(index, picker->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

QSize CompareActionDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // A floor of 28, the same as the default row height set in CompareWindow; taller content keeps
    // its own height.
    size.setHeight(std::max(size.height(), 28));
    return size;
}

} // namespace tervalane
