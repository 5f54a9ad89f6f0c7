#pragma once

#include "platform/Date.h"
#include "store/TransferQueueRecords.h"
#include "ui/transfers/TransferListEntry.h"
#include "ui/transfers/TransferQueuePositions.h"
#include "ui/transfers/TransferRow.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tervalane {

class WorkspaceModel;

struct UuidHash {
    std::size_t operator()(const Uuid& id) const {
        std::uint64_t halves[2];
        std::memcpy(halves, id.octets().data(), sizeof halves);
        return std::size_t(halves[0] ^ halves[1]);
    }
};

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

// The rows of a workspace's four lists in list order, each list's items in
// turn. Keeps the entries of the previous gathering whose payloads show the
// same, so that only changed rows are copied and formatted again.
class TransferRowGathering {
public:
    // A previous entry and the one made in its place.
    using Replacement = std::pair<const TransferListEntry*, TransferListEntryPointer>;

    std::vector<TransferListEntryPointer> gather(const WorkspaceModel& model);
    // The last gathering has the previous one's rows, each with its state
    // and creation date: an order sorted from those holds for these rows.
    bool keysKept() const { return keysKept_; }
    // Of the last gathering, the entries made again for a changed payload.
    const std::vector<Replacement>& replaced() const { return replaced_; }

private:
    template <class T>
    void gatherList(const std::vector<T>& items, std::vector<TransferListEntryPointer>& into);

    // Made again for a payload that was there before, as previous.
    void replace(const TransferListEntryPointer& previous, TransferListEntryPointer made);

    std::vector<TransferListEntryPointer> previous_;
    std::size_t position_ = 0;
    bool keysKept_ = false;
    std::vector<Replacement> replaced_;
    // The previous entries by id, made on the first row out of place.
    std::unordered_map<Uuid, TransferListEntryPointer, UuidHash> byID_;
};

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
