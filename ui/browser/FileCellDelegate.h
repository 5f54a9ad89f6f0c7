#pragma once

#include <QStyledItemDelegate>

namespace tervalane {

// Paints a browser row's cells (the Name column elided in the middle, the
// others at the end) and makes the line edit of an inline rename. The edit
// never writes into the model: it reports how it ended and the table hands
// the name to the workspace.
class FileCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

    // Removes the editor from the view.
    void close(QWidget* editor);

signals:
    // Escape.
    void renameCancelled(QWidget* editor);
    // Return (refocus: the table takes the focus back), or the editor losing
    // the focus some other way (a click elsewhere, Tab).
    void renameCommitted(QWidget* editor, const QString& name, bool refocus);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tervalane
