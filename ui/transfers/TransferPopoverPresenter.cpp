/*
 * Turns a stream of model changes into spaced rebuilds of the popover's rows. A model change
 * starts a rebuild or is noted for the end of the running period, while a queue change just marks
 * the order stale. A rebuild gathers the rows, reuses the last order or filters and sorts afresh,
 * hands the result to list_ and emits changed. setShown opens and ends each showing, and showing_
 * tells a timer whether its own showing still lasts.
 */
#include "ui/transfers/TransferPopoverPresenter.h"

#include "platform/qt/EventLoop.h"
#include "ui/transfers/TransferRowPresentation.h"
#include "workspace/WorkspaceModel.h"

#include <chrono>
#include <unordered_map>

namespace tervalane {

TransferPopoverPresenter::TransferPopoverPresenter(WorkspaceModel& model, QObject* parent)
    : QObject(parent), model_(model), positions_(model) {
    list_.setAccessibleText(
        [this](const TransferListEntry& entry) { return rowAccessibleText(model_, entry); });
    connect(&model_, &WorkspaceModel::changed, this, &TransferPopoverPresenter::modelChanged);
    // Starts no rebuild itself; the next one reads the new positions and sorts in full.
    connect(&model_.transferQueue(), &TransferQueueCoordinator::changed, this, [this] {
        positions_.queueChanged();
        sortedValid_ = false;
    });
}

void TransferPopoverPresenter::setShown(bool shown) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (shown == shown_)
        return;
    shown_ = shown;
    // Goes up on showing and on hiding. Show, hide and show again within 250 ms gives 1, 2, 3, so
    // the timer started under 1 finds 3 and does nothing.
    ++showing_;
    periodRunning_ = false;
    changedInPeriod_ = false;
    if (!shown)
        return;
    filter_ = TransferFilter::all;
    targeted_.reset();
    list_.setTargetedTransfer(std::nullopt);
    const TransferQueueCounts counts = transferQueueCounts(model_);
    // With nothing active or preparing and 2 rows to review this picks Issues; with 1 active as
    // well it stays at All.
    if (counts.active == 0 && !counts.preparing && counts.review >= 1)
        filter_ = TransferFilter::issues;
    // Taken before the rebuild, so preparations already running do not count there as new and move
    // the filter off Issues.
    preparing_ = preparingNotices();
    sortedValid_ = false;
    rebuild();
}

void TransferPopoverPresenter::setFilter(TransferFilter filter) {
    if (filter == filter_)
        return;
    filter_ = filter;
    sortedValid_ = false;
    // While hidden the filter is just recorded and announced, and it lasts until the next showing,
    // which starts from All again.
    if (shown_)
        rebuild();
    else
        emit changed();
}

void TransferPopoverPresenter::setTargetedTransfer(std::optional<TransferQueueID> target) {
    targeted_ = target;
    list_.setTargetedTransfer(std::move(target));
}

// Someone who picks Issues during a preparation sees no indicator, so emptyState can give its text
// there.
bool TransferPopoverPresenter::showsPreparingIndicator() const {
    return counts_.preparing && filter_ != TransferFilter::issues;
}

std::optional<TransferPopoverPresenter::EmptyState> TransferPopoverPresenter::emptyState() const {
    if (list_.rowCount() > 0 || showsPreparingIndicator())
        return std::nullopt;
    switch (filter_) {
    case TransferFilter::all:
        return EmptyState{QStringLiteral("No Transfers"),
                          QStringLiteral("Uploads and downloads, including files dragged to the "
                                         "file manager, appear here.")};
    case TransferFilter::active:
        return EmptyState{QStringLiteral("No Active Transfers"),
                          QStringLiteral("Active and queued uploads and downloads appear here.")};
    case TransferFilter::issues:
        return EmptyState{QStringLiteral("No Transfers Need Attention"),
                          QStringLiteral("Failed or cancelled transfers appear here.")};
    }
    return std::nullopt;
}

// Changes at 0, 40 and 90 ms give one rebuild at 0 and one at 250: the first finds no period
// running, the other two set the same flag.
void TransferPopoverPresenter::modelChanged() {
    if (!shown_)
        return;
    if (periodRunning_) {
        changedInPeriod_ = true;
        return;
    }
    rebuild();
}

void TransferPopoverPresenter::periodEnded() {
    periodRunning_ = false;
    if (!changedInPeriod_)
        return;
    changedInPeriod_ = false;
    // This rebuild starts a period of its own, so steady changes stay spaced. After a period
    // without changes none runs, and the next change is handled at once.
    rebuild();
}

void TransferPopoverPresenter::rebuild() {
    // A new running preparation brings a popover on Issues back to All.
    const std::vector<Uuid> preparing = preparingNotices();
    if (preparing != preparing_) {
        preparing_ = preparing;
        if (!preparing.empty() && filter_ == TransferFilter::issues) {
            filter_ = TransferFilter::all;
            sortedValid_ = false;
        }
    }
    std::vector<TransferListEntryPointer> rows = sortedRows();
    // Measured before the rows are moved into the list. The qualified name picks the free function
    // over the member of the same name.
    listHeight_ = tervalane::listHeight(rows);
    counts_ = transferQueueCounts(model_);
    list_.apply(std::move(rows));
    ++rebuilds_;

    // Set before changed is emitted, so a model change raised by a listener waits for the period's
    // end instead of starting a rebuild inside this one.
    periodRunning_ = true;
    changedInPeriod_ = false;
    const std::uint64_t showing = showing_;
    model_.timers().schedule(std::chrono::milliseconds(rebuildMilliseconds), this, [this, showing] {
        if (showing == showing_)
            periodEnded();
    });
    emit changed();
}

std::vector<TransferListEntryPointer> TransferPopoverPresenter::sortedRows() {
    // Gathering runs even when the order stands, because it also reports which entries were made
    // again and whether the sort keys held.
    std::vector<TransferListEntryPointer> rows = gathering_.gather(model_);
    if (sortedValid_ && gathering_.keysKept()) {
        // The order stands: only the entries made again take their places.
        rows = list_.entries();
        const auto& replaced = gathering_.replaced();
        if (replaced.empty())
            return rows;
        // Keyed by the old entry's address, one lookup per row. A replaced entry that the filter
        // had left out matches no row and is dropped.
        std::unordered_map<const TransferListEntry*, TransferListEntryPointer> by;
        for (const auto& [previous, made] : replaced)
            by.emplace(previous, made);
        for (TransferListEntryPointer& row : rows)
            if (const auto found = by.find(row.get()); found != by.end())
                row = found->second;
        return rows;
    }
    // Filtering comes first, so positions are looked up and sorted just for the rows that stay.
    if (filter_ != TransferFilter::all)
        std::erase_if(
            rows, [&](const TransferListEntryPointer& row) { return !keeps(filter_, row->state); });
    sortPopoverRows(rows, positions_);
    sortedValid_ = true;
    return rows;
}

std::vector<Uuid> TransferPopoverPresenter::preparingNotices() const {
    std::vector<Uuid> ids;
    for (const DownloadPreparationNotice& notice : model_.downloadPreparationNotices())
        if (notice.state == "Preparing")
            ids.push_back(notice.id);
    return ids;
}

} // namespace tervalane
