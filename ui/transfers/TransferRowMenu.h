#pragma once

#include "platform/Uuid.h"

class QMenu;
class QPoint;
class QWidget;

namespace tervalane {

class WorkspaceModel;

// The Actions menu of one transfer row, built from the row's controls as
// they stand when it opens. Each item holds the row's id and runs through
// performRowAction, which checks the row again when the item fires. The
// menu deletes itself once closed; none when the row has no menu.
QMenu* makeTransferRowMenu(WorkspaceModel& model, const Uuid& rowID, QWidget* parent);
// Makes the menu and pops it up at position without waiting for it.
QMenu* popUpTransferRowMenu(WorkspaceModel& model, const Uuid& rowID, QWidget* parent,
                            const QPoint& position);

} // namespace tervalane
