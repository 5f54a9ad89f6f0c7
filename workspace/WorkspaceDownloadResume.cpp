/*
 * Resumes stopped downloads at the user's request and removes preparation notices. retryDownload()
 * checks the row, notes the revision of its queue entry and starts resumeDownload() on the root
 * workspace, which admits the entry again, waits for it to settle, updates the row and pumps the
 * queue. The request lapses without a message if the revision has changed by the time the task
 * looks.
 */
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

using Row = DownloadJob::State;

} // namespace

// The queue, workers and saving rows are the root's, while the session is this workspace's own: a
// child can resume a row only over a connection that matches the row's endpoint.
bool WorkspaceModel::canRetryDownload(const DownloadJob& job) const {
    TERVALANE_ASSERT_MAIN_THREAD();
    const WorkspaceModel& owner = root();
    if (!owner.journalReady_ || !connection_)
        return false;
    if (job.state != Row::paused && job.state != Row::cancelled && job.state != Row::failed)
        return false;
    // A name conflict blocks the retry unless the commit is pending. Unset flags count as false,
    // so a conflict alone is refused and a conflict with a pending commit passes.
    if (job.record.nameConflict.value_or(false) && !job.record.commitPending.value_or(false))
        return false;
    const TransferQueueID key{TransferQueueID::Direction::download, job.id()};
    if (owner.workers_.contains(job.id()) || owner.transferQueue_->hasPendingWrite(key) ||
        owner.savingQueueRows_.contains(job.id()))
        return false;
    return job.record.endpoint.matches(*connection_);
}

void WorkspaceModel::retryDownload(const DownloadJob& job) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canRetryDownload(job))
        return;
    WorkspaceModel& owner = root();
    // The caller's job may be an old copy, so the owner's present row is found and tested too.
    auto current = std::ranges::find(owner.jobs_, job.id(), &DownloadJob::id);
    if (current == owner.jobs_.end() || !canRetryDownload(*current))
        return;
    const TransferQueueID key{TransferQueueID::Direction::download, job.id()};
    auto entry = owner.transferQueue_->entries().find(key);
    if (entry == owner.transferQueue_->entries().end())
        return;
    const Uuid expected = entry->second.revision;
    const Connection session = *connection_;
    std::optional<QueueResumeBinding> binding = queueBinding(session);
    // The task belongs to the owner and captures copies only, so it does not need this workspace
    // to stay open.
    startTask<bool>(&owner,
                    [&owner, id = job.id(), session, binding, expected]() -> QCoro::Task<bool> {
                        co_await owner.resumeDownload(id, session, binding, expected);
                        co_return true;
                    });
}

QCoro::Task<> WorkspaceModel::resumeDownload(Uuid id, Connection connection,
                                             std::optional<QueueResumeBinding> binding,
                                             Uuid expected) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (WorkspaceModel* owner = transferOwner_.data()) {
        co_await owner->resumeDownload(id, std::move(connection), std::move(binding), expected);
        co_return;
    }
    const TransferQueueID key{TransferQueueID::Direction::download, id};
    // Silent: the row is running, being saved, or changed since it was seen.
    if (shuttingDown_ || workers_.contains(id) || savingQueueRows_.contains(id) ||
        transferQueue_->hasPendingWrite(key))
        co_return;
    auto entry = transferQueue_->entries().find(key);
    if (entry == transferQueue_->entries().end() || entry->second.revision != expected)
        co_return;
    // Ends a waiting automatic retry. With the key gone from automaticQueueItems_,
    // queueConnectionBeforeStarting() uses the session given here instead of rebuilding one from
    // the store.
    clearRetry(id);
    automaticQueueItems_.erase(key);
    try {
        auto admission = transferQueue_->admit(key, connection, binding, !queuePaused_, true);
        co_await std::move(admission);
    } catch (...) {
        setError(failureText(std::current_exception()));
        co_return;
    }
    co_await transferQueue_->settle(key);

    // Rows and entries can change during the waits, so both are looked up again rather than
    // reusing the old iterator. A row that has gone, started or been cancelled meanwhile is left
    // as it is.
    auto job = std::ranges::find(jobs_, id, &DownloadJob::id);
    entry = transferQueue_->entries().find(key);
    const bool exists = entry != transferQueue_->entries().end();
    if (job == jobs_.end() || workers_.contains(id) || transferQueue_->hasPendingWrite(key) ||
        (exists && entry->second.desired == TransferQueueIntent::cancelled))
        co_return;
    // The edit is made on a copy; the position is taken from jobs_, which still has the same
    // order.
    std::vector<DownloadJob> jobs = jobs_;
    DownloadJob& resumed = jobs[std::size_t(job - jobs_.begin())];
    resumed.connection = std::move(connection);
    // A missing entry or a paused queue gives a paused row.
    resumed.state = exists && entry->second.desired == TransferQueueIntent::running && !queuePaused_
                        ? Row::queued
                        : Row::paused;
    setJobs(std::move(jobs));
    pump();
}

void WorkspaceModel::removeDownloadPreparationNotice(const Uuid& id) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->removeDownloadPreparationNotice(id);
        return;
    }
    std::vector<DownloadPreparationNotice> notices = downloadPreparationNotices_;
    const auto removed = std::erase_if(notices, [&](const DownloadPreparationNotice& notice) {
        // A notice still being prepared stays, even when its id is given.
        return notice.id == id && notice.state != "Preparing";
    });
    if (removed > 0)
        setDownloadPreparationNotices(std::move(notices));
}

} // namespace tervalane
