#include "ui/transfers/TransferPopoverRows.h"

#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace tervalane {

namespace {

constexpr int activeHeight = 72;
constexpr int reviewHeight = 80;
constexpr int otherHeight = 49;
constexpr int tallestList = 322;

// What the ordering test compares, read once per row.
struct SortKey {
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
    if (left.order == 2) {
        if (left.queueID.has_value() != right.queueID.has_value())
            return left.queueID.has_value();
        if (left.queueID) {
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
            if constexpr (std::is_same_v<std::decay_t<decltype(item)>, DownloadJob>)
                return item.record.created;
            else
                return item.created;
        },
        row.payload());
}

std::vector<TransferRow> popoverRows(const WorkspaceModel& model, TransferFilter filter) {
    std::vector<TransferRow> rows;
    rows.reserve(model.jobs().size() + model.finderDownloads().size() + model.uploads().size() +
                 model.downloadPreparationNotices().size());
    const auto add = [&](const auto& list) {
        for (const auto& item : list) {
            TransferRow row{TransferRow::Payload(item)};
            if (keeps(filter, row.state()))
                rows.push_back(std::move(row));
        }
    };
    add(model.jobs());
    add(model.finderDownloads());
    add(model.uploads());
    add(model.downloadPreparationNotices());

    std::vector<SortKey> keys;
    keys.reserve(rows.size());
    for (const TransferRow& row : rows) {
        SortKey key{row.order(), queueIdentity(row), {}, 0, created(row), row.id()};
        if (key.order == 2 && key.queueID) {
            key.priority = model.queuePriority(*key.queueID);
            key.queueOrder = model.queueOrder(*key.queueID);
        }
        keys.push_back(std::move(key));
    }
    std::vector<std::size_t> positions(rows.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::stable_sort(positions.begin(), positions.end(),
                     [&](std::size_t a, std::size_t b) { return before(keys[a], keys[b]); });
    std::vector<TransferRow> sorted;
    sorted.reserve(rows.size());
    for (std::size_t position : positions)
        sorted.push_back(std::move(rows[position]));
    return sorted;
}

int rowHeight(const std::string& state) {
    if (isActiveState(state))
        return activeHeight;
    return state == "Needs Review" ? reviewHeight : otherHeight;
}

int listHeight(const std::vector<TransferRow>& rows) {
    int height = 0;
    for (const TransferRow& row : rows) {
        height += rowHeight(row.state());
        if (height >= tallestList)
            return tallestList;
    }
    return height;
}

} // namespace tervalane
