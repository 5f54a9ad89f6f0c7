#pragma once

#include "platform/Uuid.h"
#include "store/TransferQueueRecords.h"

#include <QListView>
#include <QMenu>
#include <QPointer>
#include <optional>

namespace tervalane {

class TransferPopoverPresenter;
class TransferRowDelegate;
class WorkspaceModel;

// The popover's list of transfer rows: clicks on a row's inline button and
// "ellipsis", its Actions menu from a right click, the Menu key or
// Shift+F10, dragging a waiting row by its handle, and drops of a queue
// identity's text onto another row, highlighted while they hover.
class TransferListView final : public QListView {
    Q_OBJECT

public:
    TransferListView(WorkspaceModel& model, TransferPopoverPresenter& presenter,
                     QWidget* parent = nullptr);

    TransferRowDelegate& rowDelegate() const { return *delegate_; }
    // The Actions menu last opened, while it is open.
    QMenu* openMenu() const { return menu_.data(); }
    // Opens the row's Actions menu under its "ellipsis".
    void openMenu(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::optional<TransferQueueID> queueIDAt(const QModelIndex& index) const;
    // The drag left the row it was over (none) or moved onto another.
    void hover(const QModelIndex& index);
    void startDrag(const TransferQueueID& id);
    Uuid rowID(const QModelIndex& index) const;

    WorkspaceModel& model_;
    TransferPopoverPresenter& presenter_;
    TransferRowDelegate* delegate_;
    QPointer<QMenu> menu_;
    // A press on a waiting row's handle, until it moves far enough to drag.
    std::optional<QPoint> handlePress_;
    std::optional<TransferQueueID> pressedTransfer_;
    // The row a drag is over; invalid outside the rows.
    QPersistentModelIndex hovered_;
};

} // namespace tervalane
