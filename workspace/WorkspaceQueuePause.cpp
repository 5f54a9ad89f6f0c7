/*
 * Pauses and resumes the shared queue. A pause takes effect at once in memory: it marks every
 * known entry as paused, turns waiting rows to paused and asks running work to stop. A resume is a
 * coroutine that first stores the cleared pause flag, then restarts downloads one by one and,
 * unless only downloads were asked for, uploads. launchQueueGeneration_ ties the two together:
 * each pause or resume replaces it, and a walk that no longer finds its own value ends.
 */
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <unordered_set>

namespace tervalane {

namespace {

using Row = DownloadJob::State;

} // namespace

// Each worker's end state is set before its token is cancelled, so a worker that notices the
// cancel finds the state it should end in. A worker already asked to cancel stays cancelled when a
// pause follows.
void WorkspaceModel::stopWorkers(TransferRecord::State end) {
    TERVALANE_ASSERT_MAIN_THREAD();
    for (auto& [id, worker] : root().workers_) {
        // A cancel always wins, whichever came first.
        if (worker.requestedEnd != TransferRecord::State::cancelled ||
            end == TransferRecord::State::cancelled)
            worker.requestedEnd = end;
        worker.token->cancel();
    }
}

void WorkspaceModel::pauseTransfers() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->pauseTransfers();
        return;
    }
    // A launch restore or resume walk still running stops at its next step.
    launchQueueGeneration_ = Uuid::random();
    interrupted_.clear();
    setQueuePaused(true);

    // Entries and pending writes are merged, since a key may have a write under way without being
    // among the entries; the set removes duplicates.
    std::unordered_set<TransferQueueID> keys;
    for (const auto& [key, entry] : transferQueue_->entries())
        keys.insert(key);
    for (const auto& [key, count] : transferQueue_->pendingWrites())
        keys.insert(key);
    transferQueue_->setIntent(std::vector<TransferQueueID>(keys.begin(), keys.end()),
                              TransferQueueIntent::paused, true, std::nullopt);
    if (finderScheduler_)
        finderScheduler_->cancelAll(true, true, FinderDownloadReason::queuePaused);
    // Copied out first, because pauseRetry may change retryTasks_ while the loop runs.
    std::vector<Uuid> retries;
    for (const auto& [id, cancel] : retryTasks_)
        retries.push_back(id);
    for (const Uuid& id : retries)
        pauseRetry(id, true);

    // The rows are changed in a copy and handed to setJobs in one go. Running rows are left alone
    // here; their workers are stopped at the end.
    std::vector<DownloadJob> jobs = jobs_;
    for (DownloadJob& job : jobs)
        if (job.state == Row::queued)
            job.state = Row::paused;
    setJobs(std::move(jobs));
    std::vector<UploadBatch> uploads = uploads_;
    for (UploadBatch& batch : uploads)
        if (batch.state == "Queued")
            batch.state = "Paused";
    setUploads(std::move(uploads));
    stopActiveUploads(TransferQueueIntent::paused);
    stopWorkers(TransferRecord::State::paused);
}

void WorkspaceModel::resumeQueue(std::optional<Connection> connectedTo,
                                 std::optional<QueueResumeBinding> binding, bool downloadsOnly) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->resumeQueue(std::move(connectedTo), std::move(binding), downloadsOnly);
        return;
    }
    if (!journalReady_ || shuttingDown_)
        return;
    const Uuid generation = Uuid::random();
    launchQueueGeneration_ = generation;
    interrupted_.clear();
    // A count and not a flag, since a new resume can begin while an older walk is suspended. The
    // older walk ends early and then takes off its own one.
    ++queueResumeRequests_;
    notifySharedActivity();
    startTask<bool>(this,
                    [this, generation, connectedTo = std::move(connectedTo),
                     binding = std::move(binding), downloadsOnly]() -> QCoro::Task<bool> {
                        co_await resumeWalk(generation, connectedTo, binding, downloadsOnly);
                        --queueResumeRequests_;
                        notifySharedActivity();
                        emit changed();
                        pump();
                        co_return true;
                    });
}

QCoro::Task<> WorkspaceModel::resumeWalk(Uuid generation, std::optional<Connection> connectedTo,
                                         std::optional<QueueResumeBinding> binding,
                                         bool downloadsOnly) {
    // Asked again after waits, because a pause or a newer resume may have come in between.
    auto current = [&] {
        return launchQueueGeneration_ == generation;
    };
    if (!current() || shuttingDown_)
        co_return;
    // Written after the writes of an earlier pause, so the flag is cleared
    // last; the queue stays paused when it fails.
    auto control = transferQueue_->setIntent({}, TransferQueueIntent::paused, false, std::nullopt);
    const TransferQueueCoordinator::WriteResult written = co_await control;
    if (!current() || !written.succeeded())
        co_return;
    // Cleared in memory only after the stored flag was written, so a failed write leaves both
    // paused.
    setQueuePaused(false);

    struct Pick {
        Uuid id;
        Uuid revision;
    };
    std::vector<Pick> picks;
    for (const DownloadJob& job : jobs_) {
        if (workers_.contains(job.id()) || savingQueueRows_.contains(job.id()))
            continue;
        // A job qualifies through the given connection, paused or failed, or else through its own
        // connection, if it is paused and uploads are wanted too. A failed download of another
        // site is therefore never picked, and with downloadsOnly neither is a paused one.
        if (!(connectedTo && canResumeSiteDownload(job, *connectedTo)) &&
            (downloadsOnly || job.state != Row::paused || !job.connection))
            continue;
        auto entry =
            transferQueue_->entries().find({TransferQueueID::Direction::download, job.id()});
        if (entry != transferQueue_->entries().end())
            picks.push_back({job.id(), entry->second.revision});
    }
    // The picks hold ids and revisions instead of references, as each wait below may change jobs_.
    // A pause during the walk leaves the remaining picks untouched.
    for (const Pick& pick : picks) {
        if (!current() || queuePaused_)
            co_return;
        auto job = std::ranges::find(jobs_, pick.id, &DownloadJob::id);
        if (job == jobs_.end())
            continue;
        std::optional<Connection> use;
        std::optional<QueueResumeBinding> useBinding;
        // Connection and binding are chosen as a pair: the given connection goes with the given
        // binding, the job's own with the one kept in its queue entry.
        if (connectedTo && job->record.endpoint.matches(*connectedTo)) {
            use = connectedTo;
            useBinding = binding;
        } else {
            use = job->connection;
            auto entry =
                transferQueue_->entries().find({TransferQueueID::Direction::download, pick.id});
            if (entry != transferQueue_->entries().end())
                useBinding = entry->second.binding;
        }
        if (!use)
            continue;
        co_await resumeDownload(pick.id, *use, useBinding, pick.revision);
    }
    if (!downloadsOnly) {
        // Collected only after the downloads are done, so the revisions are those of this moment
        // and not of the start of the walk.
        std::vector<Pick> uploads;
        for (const UploadBatch& batch : uploads_) {
            if (batch.state != "Paused" || !batch.plan || !waitingUploads_.contains(batch.id))
                continue;
            auto entry =
                transferQueue_->entries().find({TransferQueueID::Direction::upload, batch.id});
            if (entry != transferQueue_->entries().end())
                uploads.push_back({batch.id, entry->second.revision});
        }
        for (const Pick& pick : uploads) {
            if (!current() || queuePaused_)
                co_return;
            const TransferQueueID key{TransferQueueID::Direction::upload, pick.id};
            auto waiting = waitingUploads_.find(pick.id);
            auto batch = std::ranges::find(uploads_, pick.id, &UploadBatch::id);
            auto entry = transferQueue_->entries().find(key);
            // An upload is passed over if it has gone, if its entry has a new revision since it
            // was picked, or if a write for it is still pending.
            if (waiting == waitingUploads_.end() || batch == uploads_.end() ||
                entry == transferQueue_->entries().end() ||
                entry->second.revision != pick.revision || transferQueue_->hasPendingWrite(key))
                continue;
            try {
                co_await enqueueUpload(*batch, waiting->second, entry->second.binding, true);
            } catch (...) {
                // The error is shown and the loop goes on, so one failing upload does not hold
                // back the rest.
                setError(failureText(std::current_exception()));
            }
        }
    }
    pump();
}

// Tells whether a paused or failed download can go on over this connection. It must have no
// worker, no pending queue write and no row being saved, so that two operations do not meet on one
// job. A name conflict rules it out unless a commit is pending, and the endpoint must match.
// resumeWalk uses this to choose jobs for the given connection.
bool WorkspaceModel::canResumeSiteDownload(const DownloadJob& job,
                                           const Connection& connection) const {
    TERVALANE_ASSERT_MAIN_THREAD();
    const WorkspaceModel& owner = root();
    if (!owner.journalReady_ || (job.state != Row::paused && job.state != Row::failed) ||
        owner.workers_.contains(job.id()) ||
        owner.transferQueue_->hasPendingWrite({TransferQueueID::Direction::download, job.id()}) ||
        owner.savingQueueRows_.contains(job.id()))
        return false;
    // A name conflict waiting for the user is settled through its review.
    if (job.record.nameConflict.value_or(false) && !job.record.commitPending.value_or(false))
        return false;
    return job.record.endpoint.matches(connection);
}

} // namespace tervalane
