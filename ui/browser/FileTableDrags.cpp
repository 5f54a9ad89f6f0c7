#include "ui/browser/FileTable.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <algorithm>

// The table as a drag source and drop target. What is dragged and where a
// drop goes is decided by the closures; the table offers and takes copies
// only, and never waits for a drag other than in Qt's own drag loop.

namespace tervalane {

namespace {

// Rows are "on" a row away from its edges, between rows near them.
constexpr int betweenRowsMargin = 2;

} // namespace

std::optional<int> FileTable::rowOn(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return std::nullopt;
    const QRect rect = visualRect(index);
    if (point.y() - rect.top() < betweenRowsMargin || rect.bottom() - point.y() < betweenRowsMargin)
        return std::nullopt;
    return index.row();
}

std::optional<int> FileTable::judge(QDropEvent& event) {
    std::optional<int> target;
    // A drag that may only move is never taken: nothing is moved here.
    if (validateDrop && (event.possibleActions() & Qt::CopyAction))
        target = validateDrop(event, rowOn(event.position().toPoint()));
    if (target) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        event.ignore();
    }
    return target;
}

void FileTable::startDrag(Qt::DropActions) {
    if (isRenaming)
        return;
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::ranges::sort(rows);
    beginDrag(rows);
}

void FileTable::beginDrag(const std::vector<int>& rows) {
    if (!dragData || rows.empty())
        return;
    QMimeData* data = dragData(rows);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (dragStarted)
        dragStarted(rows);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    // Whatever the outcome: a later drag from elsewhere is not this one.
    dragSelection.reset();
}

void FileTable::dragEnterEvent(QDragEnterEvent* event) {
    judge(*event);
}

void FileTable::dragMoveEvent(QDragMoveEvent* event) {
    judge(*event);
}

void FileTable::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
}

void FileTable::dropEvent(QDropEvent* event) {
    const std::optional<int> target = judge(*event);
    if (!target)
        return;
    if (acceptDrop && acceptDrop(*event, *target))
        return event->acceptProposedAction();
    event->ignore();
}

} // namespace tervalane
