/*
 * Decides which rows a filter keeps, in what order they stand and how tall the list is, with no
 * state of its own. Sorting reads the keys of all rows into a table, orders row numbers by that
 * table and then moves the rows into place. Filtering and heights go by the state text alone and
 * share isActiveState, so a change there affects both.
 */
#include "ui/transfers/TransferPopoverRows.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <tuple>

namespace tervalane {

namespace {

constexpr int activeHeight = 72;
constexpr int reviewHeight = 80;
constexpr int otherHeight = 49;
constexpr int tallestList = 322;

// What the ordering test compares, read once per row.
struct SortKey {
    // Group number, lowest first; 2 is the group waiting in the queue, the one group that uses the
    // three fields after this.
    int order;
    std::optional<TransferQueueID> queueID;
    TransferQueuePriority priority = TransferQueuePriority::normal;
    std::int64_t queueOrder = 0;
    Date created;
    Uuid id;
};

// Upper-case UUID texts compare as their octets do.
bool before(const SortKey& left, const SortKey& right) {
    if (left.order != right.order)
        return left.order < right.order;
    // Waiting rows go by queue place and then oldest first; the other groups go newest first.
    if (left.order == 2) {
        if (left.queueID.has_value() != right.queueID.has_value())
            return left.queueID.has_value();
        // Past the test above both rows have an identity or neither has, so looking at the left
        // one is enough.
        if (left.queueID) {
            // Priority outweighs the order number: a higher priority with number 9 comes before a
            // normal one with number 1.
            if (left.priority != right.priority)
                return left.priority > right.priority;
            if (left.queueOrder != right.queueOrder)
                return left.queueOrder < right.queueOrder;
        }
        if (left.created != right.created)
            return left.created < right.created;
    } else if (left.created != right.created) {
        return left.created > right.created;
    }
    // Settles equal dates, so the order does not hang on how the rows were gathered.
    return left.id < right.id;
}

} // namespace

std::string_view rawValue(TransferFilter filter) {
    switch (filter) {
    case TransferFilter::all:
        return "All";
    case TransferFilter::active:
        return "Active";
    case TransferFilter::issues:
        return "Issues";
    }
    return "All";
}

std::optional<TransferFilter> transferFilterFromText(std::string_view text) {
    for (TransferFilter filter :
         {TransferFilter::all, TransferFilter::active, TransferFilter::issues})
        if (rawValue(filter) == text)
            return filter;
    return std::nullopt;
}

bool keeps(TransferFilter filter, const std::string& state) {
    switch (filter) {
    case TransferFilter::all:
        return true;
    case TransferFilter::active:
        return isActiveState(state) || state == "Queued";
    case TransferFilter::issues:
        return state == "Needs Review" || state == "Cancelled";
    }
    return true;
}

std::optional<TransferQueueID> queueIdentity(const TransferRow& row) {
    // The numbers are places in the payload's variant, so reordering its types would give rows the
    // wrong direction without a compile error.
    switch (row.payload().index()) {
    case 0:
        return TransferQueueID{TransferQueueID::Direction::download, row.id()};
    case 2:
        return TransferQueueID{TransferQueueID::Direction::upload, row.id()};
    default:
        return std::nullopt;
    }
}

Date created(const TransferRow& row) {
    return std::visit(
        [](const auto& item) {
            // Decided at compile time for each payload type, because a type without a record could
            // not compile the first branch.
            if constexpr (std::is_same_v<std::decay_t<decltype(item)>, DownloadJob>)
                return item.record.created;
            else
                return item.created;
        },
        row.payload());
}

void sortPopoverRows(std::vector<TransferListEntryPointer>& rows,
                     TransferQueuePositions& positions) {
    std::vector<SortKey> keys;
    keys.reserve(rows.size());
    for (const TransferListEntryPointer& row : rows) {
        SortKey key{row->order, row->queueID, {}, 0, row->created, row->id};
        // Other rows keep the defaults and cost no position lookup.
        if (key.order == 2 && key.queueID)
            std::tie(key.priority, key.queueOrder) = positions.position(*key.queueID);
        keys.push_back(std::move(key));
    }
    // Row numbers are sorted instead of rows, so keys[i] keeps belonging to rows[i] during the
    // sort. An order of 2, 0, 1 then puts the third row first.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return before(keys[a], keys[b]); });
    std::vector<TransferListEntryPointer> sorted;
    sorted.reserve(rows.size());
    for (std::size_t position : order)
        sorted.push_back(std::move(rows[position]));
    rows = std::move(sorted);
}

int rowHeight(const std::string& state) {
    if (isActiveState(state))
        return activeHeight;
    return state == "Needs Review" ? reviewHeight : otherHeight;
}

// Four review rows give 4 * 80 = 320 and fit; a fifth makes 400, so the result is 322 and the list
// scrolls. The early return spares adding up a long list, and no rows give 0.
int listHeight(const std::vector<TransferListEntryPointer>& rows) {
    int height = 0;
    for (const TransferListEntryPointer& row : rows) {
        height += rowHeight(row->state);
        if (height >= tallestList)
            return tallestList;
    }
    return height;
}

} // namespace tervalane
