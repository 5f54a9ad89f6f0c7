#pragma once

#include <QStyledItemDelegate>

namespace tervalane {

// Paints one transfer row of the popover's list from the list model's
// roles: name and state, the progress bar and its text, the activity or the
// detail, and the divider below every row but the last. Server texts are
// drawn as plain text; the detail's tool tip is escaped.
class TransferRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

} // namespace tervalane
