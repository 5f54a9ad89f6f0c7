#pragma once

#include "ui/transfers/TransferRowPresentation.h"

#include <QStyledItemDelegate>

namespace tervalane {

class WorkspaceModel;

// Paints one transfer row of the popover's list from what presentRow gives
// for it now: the drag handle of a waiting transfer, the direction icon,
// name and percentage, the summary, a review's detail, the progress line,
// the inline button and the Actions menu's "ellipsis", and the divider below
// every row but the last. Server texts are drawn as plain text; tool tips
// are escaped.
class TransferRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The parts of a row a click or drag can land on.
    enum class Part { none, handle, inlineButton, menu };

    TransferRowDelegate(WorkspaceModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    TransferRowPresentation presentation(const QModelIndex& index) const;
    // Which part of the row in rect lies under point.
    Part partAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                const QPoint& point) const;
    // Where the part is drawn in the row of rect; empty when it is not.
    QRect partRect(const QStyleOptionViewItem& option, const TransferRowPresentation& shown,
                   Part part) const;

private:
    WorkspaceModel& model_;
};

} // namespace tervalane
