/*
 * Decides which waiting transfers may be reordered and turns a move or priority change into a
 * write through the transfer queue coordinator. The checks are layered: one looks at the saved
 * queue entry, the next adds the state of the download or upload row, and the pending list, the
 * priority groups and the move test build on that result. Rows and journal state are read from the
 * root workspace, and the commands forward to the transfer owner when there is one. Each write
 * runs as a task that tests eligibility again before it awaits the coordinator, because the queue
 * can change after the command was accepted.
 */
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <limits>

namespace tervalane {

namespace {

using Row = DownloadJob::State;

// A batch without a plan does not count as waiting, whatever its state text says.
bool waiting(const UploadBatch& batch) {
    return batch.plan && (batch.state == "Queued" || batch.state == "Paused");
}

} // namespace

TransferQueuePriority WorkspaceModel::queuePriority(const TransferQueueID& id) const {
    const auto& entries = transferQueue().entries();
    const auto found = entries.find(id);
    return found == entries.end() ? TransferQueuePriority::normal : found->second.priority;
}

// An id without an entry gets the largest possible value, so its order never compares below that
// of a known entry.
std::int64_t WorkspaceModel::queueOrder(const TransferQueueID& id) const {
    const auto& entries = transferQueue().entries();
    const auto found = entries.find(id);
    return found == entries.end() ? std::numeric_limits<std::int64_t>::max() : found->second.order;
}

bool WorkspaceModel::hasReorderableMetadata(const TransferQueueID& id) const {
    TERVALANE_ASSERT_MAIN_THREAD();
    const WorkspaceModel& owner = root();
    const TransferQueueCoordinator& queue = transferQueue();
    // Nothing is reordered before the journal is restored, while the coordinator is writing an
    // order, or while this row has a save of its own under way.
    if (!owner.journalReady_ || queue.ordering() || queue.hasPendingWrite(id) ||
        owner.savingQueueRows_.contains(id.id))
        return false;
    const auto entry = queue.entries().find(id);
    // A completed or cancelled entry keeps its place in the saved queue but can no longer be
    // moved.
    return entry != queue.entries().end() && !entry->second.completedAt &&
           entry->second.desired != TransferQueueIntent::cancelled;
}

bool WorkspaceModel::canReorderTransfer(const TransferQueueID& id) const {
    if (!hasReorderableMetadata(id))
        return false;
    const WorkspaceModel& owner = root();
    // The queue entry alone is not enough: an upload that is already active is refused even if its
    // batch still reads as queued or paused. Downloads get the same treatment through their
    // workers.
    if (id.direction == TransferQueueID::Direction::upload) {
        if (owner.activeUploads_.contains(id.id))
            return false;
        const auto batch = std::ranges::find(owner.uploads_, id.id, &UploadBatch::id);
        return batch != owner.uploads_.end() && waiting(*batch);
    }
    if (owner.workers_.contains(id.id))
        return false;
    const auto job = std::ranges::find(owner.jobs_, id.id, &DownloadJob::id);
    return job != owner.jobs_.end() && (job->state == Row::queued || job->state == Row::paused);
}

std::vector<TransferQueueItem> WorkspaceModel::pendingQueueItems() const {
    TERVALANE_ASSERT_MAIN_THREAD();
    const WorkspaceModel& owner = root();
    std::vector<TransferQueueItem> items;
    const auto add = [&](TransferQueueID id, std::string name, std::string site, Date created) {
        TransferQueueItem item{id,      std::move(name),   std::move(site),
                               created, queuePriority(id), queueOrder(id)};
        items.push_back(std::move(item));
    };
    for (const DownloadJob& job : owner.jobs_) {
        const TransferQueueID id{TransferQueueID::Direction::download, job.id()};
        if (canReorderTransfer(id))
            add(id, job.record.effectiveLocalName(), job.record.endpoint.host, job.record.created);
    }
    for (const UploadBatch& batch : owner.uploads_) {
        const TransferQueueID id{TransferQueueID::Direction::upload, batch.id};
        if (canReorderTransfer(id))
            add(id, batch.directory, batch.site, batch.created);
    }
    // Downloads were added before uploads, and the stable sort keeps that sequence for items that
    // listedBefore treats as equal.
    std::ranges::stable_sort(items, TransferQueueItem::listedBefore);
    return items;
}

// Returns the ids in list order. The given id is missing from its own group when it cannot be
// reordered at the moment.
std::vector<TransferQueueID> WorkspaceModel::priorityGroup(const TransferQueueID& id) const {
    const TransferQueuePriority priority = queuePriority(id);
    std::vector<TransferQueueID> group;
    for (const TransferQueueItem& item : pendingQueueItems())
        if (item.priority == priority)
            group.push_back(item.id);
    return group;
}

// An empty before means the end of the priority group. A move that would change nothing is refused
// when the id is its own target or is already last.
bool WorkspaceModel::canMovePendingTransfer(const TransferQueueID& id,
                                            const std::optional<TransferQueueID>& before) const {
    if (!canReorderTransfer(id) || before == id)
        return false;
    // Moves stay inside one priority; crossing into another goes through setPendingPriority.
    if (before)
        return canReorderTransfer(*before) && queuePriority(*before) == queuePriority(id);
    const std::vector<TransferQueueID> group = priorityGroup(id);
    return group.empty() || group.back() != id;
}

void WorkspaceModel::movePendingTransfer(const TransferQueueID& id,
                                         const std::optional<TransferQueueID>& before) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->movePendingTransfer(id, before);
        return;
    }
    if (!canMovePendingTransfer(id, before))
        return;
    // The whole group is rewritten. With A, B, C, D and D moved before B, erasing leaves A, B, C,
    // the target is index 1, and the result is A, D, B, C.
    std::vector<TransferQueueID> order = priorityGroup(id);
    std::erase(order, id);
    const auto target = before ? std::ranges::find(order, *before) : order.end();
    order.insert(target, id);
    startTask<bool>(this, [this, order = std::move(order)]() -> QCoro::Task<bool> {
        // The queue may have changed since the command.
        if (!std::ranges::all_of(
                order, [this](const TransferQueueID& id) { return canReorderTransfer(id); }))
            co_return false;
        try {
            co_await transferQueue_->reorder(order);
        } catch (...) {
            setShowTransfers(false);
            setError(failureText(std::current_exception()));
        }
        co_return true;
    });
}

// Only the sign of offset counts: a call moves the row one place, and zero does nothing.
void WorkspaceModel::movePendingTransfer(const TransferQueueID& id, int offset) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->movePendingTransfer(id, offset);
        return;
    }
    const std::vector<TransferQueueID> group = priorityGroup(id);
    const auto found = std::ranges::find(group, id);
    if (found == group.end() || offset == 0)
        return;
    const std::size_t index = std::size_t(found - group.begin());
    if (offset < 0) {
        if (index > 0)
            movePendingTransfer(id, std::optional(group[index - 1]));
        return;
    }
    // Moving down means going before the row after the next one. In A, B, C, D, moving B gives
    // destination 2 and a target of D, so the result is A, C, B, D. Moving C gives destination 3
    // with nothing behind it, so the target is empty and C goes last.
    const std::size_t destination = std::min(index + 1, group.size() - 1);
    if (destination == index)
        return;
    movePendingTransfer(id, destination + 1 < group.size() ? std::optional(group[destination + 1])
                                                           : std::nullopt);
}

void WorkspaceModel::setPendingPriority(const TransferQueueID& id, TransferQueuePriority priority) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->setPendingPriority(id, priority);
        return;
    }
    // Setting the priority a transfer already has starts no write.
    if (!canReorderTransfer(id) || queuePriority(id) == priority)
        return;
    startTask<bool>(this, [this, id, priority]() -> QCoro::Task<bool> {
        if (!canReorderTransfer(id))
            co_return false;
        try {
            co_await transferQueue_->setPriority(id, priority);
        } catch (...) {
            setShowTransfers(false);
            setError(failureText(std::current_exception()));
        }
        co_return true;
    });
}

} // namespace tervalane
