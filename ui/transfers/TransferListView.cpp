/*
 * Shows the transfer list and handles what the delegate only paints: the drag handle, the inline
 * button and the menu button of a row. A press is matched to a part by the delegate; a handle
 * press is remembered until the pointer has moved far enough to start a drag that carries the
 * queue id as text. The drag handlers then mark the hovered row through the presenter and pass the
 * drop to the ordering functions with the model. Rows are identified by index just for the moment
 * and by id for anything that acts on the queue.
 */
#include "ui/transfers/TransferListView.h"

#include "ui/transfers/TransferPopoverPresenter.h"
#include "ui/transfers/TransferRowDelegate.h"
#include "ui/transfers/TransferRowMenu.h"
#include "ui/transfers/TransferRowOrdering.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>

namespace tervalane {

TransferListView::TransferListView(WorkspaceModel& model, TransferPopoverPresenter& presenter,
                                   QWidget* parent)
    : QListView(parent), model_(model), presenter_(presenter),
      delegate_(new TransferRowDelegate(model, this)) {
    setModel(&presenter_.list());
    setItemDelegate(delegate_);
    // The view's built-in dragging is switched off below, but the viewport must still take drops
    // for the drag handlers of this class to be called.
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    // A change of the queue's priorities or writes changes rows in place.
    connect(&presenter_, &TransferPopoverPresenter::changed, viewport(),
            qOverload<>(&QWidget::update));
}

// The index must be valid; callers check that first.
Uuid TransferListView::rowID(const QModelIndex& index) const {
    return presenter_.list().entries()[index.row()]->id;
}

// None for a point outside the rows as well as for a row that has no queue id, so callers need not
// tell the two apart.
std::optional<TransferQueueID> TransferListView::queueIDAt(const QModelIndex& index) const {
    if (!index.isValid())
        return std::nullopt;
    return presenter_.list().entries()[index.row()]->queueID;
}

void TransferListView::openMenu(const QModelIndex& index) {
    if (!index.isValid())
        return;
    // Closes a menu left from another row, so that two are never open together.
    if (menu_)
        menu_->close();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // The menu hangs below the row's menu button, or below the whole row when the delegate gives
    // that part no area.
    QRect under = delegate_->partRect(option, delegate_->presentation(index),
                                      TransferRowDelegate::Part::menu);
    if (under.isEmpty())
        under = option.rect;
    menu_ = popUpTransferRowMenu(model_, rowID(index), this,
                                 viewport()->mapToGlobal(under.bottomLeft()));
}

// Presses on a part are accepted here without reaching QListView, so they do not change the
// selection. Any earlier handle press is forgotten first, whatever is hit now.
void TransferListView::mousePressEvent(QMouseEvent* event) {
    handlePress_.reset();
    pressedTransfer_.reset();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    switch (delegate_->partAt(option, index, event->position().toPoint())) {
    case TransferRowDelegate::Part::handle:
        handlePress_ = event->position().toPoint();
        // The id is kept and not the index, since the rows may change before the pointer moves.
        pressedTransfer_ = queueIDAt(index);
        event->accept();
        return;
    case TransferRowDelegate::Part::inlineButton:
        if (const auto& actions = delegate_->presentation(index).actions;
            actions && actions->inlineButton)
            performRowAction(model_, rowID(index), actions->inlineButton->command);
        event->accept();
        return;
    case TransferRowDelegate::Part::menu:
        openMenu(index);
        event->accept();
        return;
    case TransferRowDelegate::Part::none:
        break;
    }
    QListView::mousePressEvent(event);
}

// Without a remembered handle press this is an ordinary move.
void TransferListView::mouseMoveEvent(QMouseEvent* event) {
    if (!handlePress_ || !pressedTransfer_) {
        QListView::mouseMoveEvent(event);
        return;
    }
    // Horizontal and vertical distance are added: with a start distance of 10, a move of 6 across
    // and 3 down makes 9 and still waits.
    if ((event->position().toPoint() - *handlePress_).manhattanLength() <
        QApplication::startDragDistance())
        return;
    const TransferQueueID id = *pressedTransfer_;
    // Cleared before the drag because exec() runs its own event loop; the id was copied above for
    // this reason. A transfer that cannot be reordered needs a new press to try again.
    handlePress_.reset();
    pressedTransfer_.reset();
    if (model_.canReorderTransfer(id))
        startDrag(id);
}

void TransferListView::mouseReleaseEvent(QMouseEvent* event) {
    // A handle pressed and released without a drag must not start one at the next move.
    handlePress_.reset();
    pressedTransfer_.reset();
    QListView::mouseReleaseEvent(event);
}

void TransferListView::startDrag(const TransferQueueID& id) {
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(id.rawValue()));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Qt's drags run to their end here; the list's own drop handlers run
    // meanwhile and write nothing until the drop.
    drag->exec(Qt::MoveAction);
}

void TransferListView::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard there is no useful pointer position, so the current row is meant and its
    // menu opens under the button instead of at the pointer.
    const QModelIndex index =
        event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    if (event->reason() == QContextMenuEvent::Mouse) {
        if (menu_)
            menu_->close();
        menu_ = popUpTransferRowMenu(model_, rowID(index), this, event->globalPos());
    } else {
        openMenu(index);
    }
    event->accept();
}

void TransferListView::keyPressEvent(QKeyEvent* event) {
    // The Menu key reaches contextMenuEvent by itself; Shift+F10 does not.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        openMenu(currentIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// Leaves the old row before entering the new one, so the target is given up first and then set
// again. Moves within one row return at once, and an invalid index only leaves.
void TransferListView::hover(const QModelIndex& index) {
    if (index == hovered_)
        return;
    if (hovered_.isValid())
        presenter_.setTargetedTransfer(
            targetedAfter(model_, presenter_.targetedTransfer(), queueIDAt(hovered_), false));
    hovered_ = index;
    if (index.isValid())
        presenter_.setTargetedTransfer(
            targetedAfter(model_, presenter_.targetedTransfer(), queueIDAt(index), true));
}

void TransferListView::dragEnterEvent(QDragEnterEvent* event) {
    // This is a first look at the kind of data; whether a given row takes the drop is decided on
    // each move.
    if (!event->mimeData()->hasText() && !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    hover(indexAt(event->position().toPoint()));
}

void TransferListView::dragMoveEvent(QDragMoveEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    hover(index);
    // The rectangle tells Qt that the answer holds for the entire row, so it may skip moves inside
    // it.
    if (acceptsDrop(model_, droppedTexts(*event->mimeData()), queueIDAt(index))) {
        event->setDropAction(Qt::MoveAction);
        event->accept(visualRect(index));
    } else {
        event->ignore(visualRect(index));
    }
}

void TransferListView::dragLeaveEvent(QDragLeaveEvent* event) {
    hover({});
    event->accept();
}

void TransferListView::dropEvent(QDropEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Read before the drop changes the order of the rows; the id stays right when the index no
    // longer is.
    const std::optional<TransferQueueID> target = queueIDAt(index);
    // No leave event follows a drop, so the mark has to be cleared here.
    hover({});
    if (dropTransfer(model_, droppedTexts(*event->mimeData()), target)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace tervalane
