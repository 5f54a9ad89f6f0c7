#pragma once

#include "platform/Date.h"
#include "store/TransferQueueRecords.h"
#include "ui/transfers/TransferListEntry.h"
#include "ui/transfers/TransferQueuePositions.h"
#include "ui/transfers/TransferRow.h"

#include <optional>
#include <string_view>
#include <vector>

namespace tervalane {

class WorkspaceModel;

// The segments of the popover's filter, in their order.
enum class TransferFilter { all, active, issues };

std::string_view rawValue(TransferFilter filter);
// Exactly "All", "Active" or "Issues"; none for any other text.
std::optional<TransferFilter> transferFilterFromText(std::string_view text);
// All: every row; Active: active and queued rows; Issues: rows needing
// review and cancelled rows.
bool keeps(TransferFilter filter, const std::string& state);

// A download row's (download, id) and an upload row's (upload, id); the
// other kinds are not in the queue.
std::optional<TransferQueueID> queueIdentity(const TransferRow& row);
// The payload's creation date, a download's from its record.
Date created(const TransferRow& row);

// Sorts for the popover: active first, then needing review, then waiting in
// queue order (priority, order number, oldest first; rows outside the queue
// after those in it), then the rest, newest first, ties by id text. Each
// row's keys are read once.
void sortPopoverRows(std::vector<TransferListEntryPointer>& rows,
                     TransferQueuePositions& positions);

// A row's height in the list: 72 active, 80 needing review, 49 otherwise.
int rowHeight(const std::string& state);
// The sum of the rows' heights, at most 322.
int listHeight(const std::vector<TransferListEntryPointer>& rows);

} // namespace tervalane
