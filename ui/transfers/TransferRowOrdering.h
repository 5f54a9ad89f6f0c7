#pragma once

#include "store/TransferQueueRecords.h"
#include "ui/transfers/TransferRowActions.h"

#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace tervalane {

class WorkspaceModel;

// The pending transfers of id's priority (normal without an entry), in
// pending-queue order.
std::vector<TransferQueueID> priorityGroup(const WorkspaceModel& model, const TransferQueueID& id);
// The Priority picker and the four Move items of a waiting transfer's menu.
std::vector<RowMenuEntry> orderingActions(const WorkspaceModel& model, const TransferQueueID& id);

// The texts a drag carries: each URL of a list of them, else its plain text.
std::vector<std::string> droppedTexts(const QMimeData& data);
// The one queue identity dropped: exactly one text of at most 128 bytes
// that is an identity's exact text form.
std::optional<TransferQueueID> draggedTransfer(const std::vector<std::string>& texts);
// Whether the texts dropped on a row (target: its queue identity, none for
// rows outside the queue) move a waiting transfer in front of it.
bool acceptsDrop(const WorkspaceModel& model, const std::vector<std::string>& texts,
                 const std::optional<TransferQueueID>& target);
// Moves the dragged transfer in front of the target when acceptsDrop holds;
// returns whether the drop was taken.
bool dropTransfer(WorkspaceModel& model, const std::vector<std::string>& texts,
                  const std::optional<TransferQueueID>& target);
// The highlighted transfer after a drag entered (over) or left a row: a
// row that can take a drop takes the highlight when entered; otherwise the
// highlight goes only when it was this row's.
std::optional<TransferQueueID> targetedAfter(const WorkspaceModel& model,
                                             const std::optional<TransferQueueID>& targeted,
                                             const std::optional<TransferQueueID>& row, bool over);

} // namespace tervalane
