/*
 * Pauses or cancels downloads, whether or not a worker is running them. A running one gets its
 * intent queued, its end state noted and its token cancelled. Any other queued or paused row
 * changes in the list at once, and a task then writes the intent and the saved record. Until that
 * ends, savingQueueRows_ holds the row and stopWrites_ counts its unfinished stop writes. A model
 * with a transferOwner_ passes both requests on to it.
 */
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "workspace/DownloadStopTexts.h"
#include "workspace/FailureText.h"
#include "workspace/SavedDownloadStop.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

using Record = TransferRecord::State;
using Row = DownloadJob::State;

} // namespace

void WorkspaceModel::requestDownloadStop(const Uuid& id, TransferRecord::State state) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->requestDownloadStop(id, state);
        return;
    }
    auto worker = workers_.find(id);
    if (worker == workers_.end())
        return;
    // A cancel is final: a later pause leaves requestedEnd at cancelled, while a cancel after a
    // pause replaces it.
    if (worker->second.requestedEnd != TransferRecord::State::cancelled)
        worker->second.requestedEnd = state;
    // Comes after requestedEnd is set, so whatever reacts to the token finds the wanted end state.
    worker->second.token->cancel();
}

void WorkspaceModel::stopDownload(const Uuid& id, bool pause) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->stopDownload(id, pause);
        return;
    }
    auto job = std::ranges::find(jobs_, id, &DownloadJob::id);
    if (job == jobs_.end())
        return;
    // Only a cancel may overtake a stop that is still being written.
    if (savingQueueRows_.contains(id) && (pause || !stopWrites_.contains(id)))
        return;
    clearRetry(id);
    interrupted_.erase(id);
    const TransferQueueID key{TransferQueueID::Direction::download, id};
    const TransferQueueIntent intent =
        pause ? TransferQueueIntent::paused : TransferQueueIntent::cancelled;
    if (workers_.contains(id)) {
        // The intent is queued first, so the run's end reads it.
        transferQueue_->setIntent({key}, intent, std::nullopt, std::nullopt);
        requestDownloadStop(id, pause ? Record::paused : Record::cancelled);
        return;
    }
    // Rows in other states stay as they are, though their retry and interrupted marks are already
    // gone.
    if (job->state != Row::queued && job->state != Row::paused)
        return;
    automaticQueueItems_.erase(key);
    Completion<TransferQueueCoordinator::WriteResult> written =
        transferQueue_->setIntent({key}, intent, std::nullopt, std::nullopt);
    const std::string detail = pause ? downloadStopText::pausedByUser : downloadStopText::cancelled;
    // The change is made in a copy and handed to setJobs whole. The index comes from an iterator
    // into jobs_, so it must be taken before the list is replaced.
    std::vector<DownloadJob> jobs = jobs_;
    DownloadJob& stopped = jobs[std::size_t(job - jobs_.begin())];
    stopped.state = pause ? Row::paused : Row::cancelled;
    stopped.connection.reset();
    stopped.record.detail = detail;
    savingQueueRows_.insert(id);
    // A pause overtaken by a cancel counts 2 here; the first write to end leaves 1 and the row
    // stays held, the second releases it.
    ++stopWrites_[id];
    setJobs(std::move(jobs));
    notifySharedActivity();
    startTask<bool>(this, [this, id, written, pause, detail]() -> QCoro::Task<bool> {
        co_await writeStop(id, written, pause, detail);
        co_return true;
    });
}

QCoro::Task<> WorkspaceModel::writeStop(Uuid id,
                                        Completion<TransferQueueCoordinator::WriteResult> written,
                                        bool pause, std::string detail) {
    const TransferQueueID key{TransferQueueID::Direction::download, id};
    std::exception_ptr failure;
    try {
        const TransferQueueCoordinator::WriteResult result = co_await written;
        // A failed queue write comes back as a result, not a throw; rethrowing gives it the same
        // handling as a failed save.
        if (!result.succeeded())
            std::rethrow_exception(result.error());
        auto save = onWorker(this, *storeCalls_, [store = store_, id, pause, detail] {
            return stopSavedDownload(*store, id, pause, detail);
        });
        const TransferRecord saved = co_await save;
        // Looked up again, because jobs_ may have changed during the awaits and the row may be
        // gone.
        auto job = std::ranges::find(jobs_, id, &DownloadJob::id);
        if (job != jobs_.end()) {
            std::vector<DownloadJob> jobs = jobs_;
            DownloadJob& row = jobs[std::size_t(job - jobs_.begin())];
            row.record = saved;
            auto entry = transferQueue_->entries().find(key);
            // The saved record wins: a download that had already completed shows as completed
            // despite the stop. Otherwise a cancel that overtook this pause shows as cancelled.
            if (saved.state == Record::completed)
                row.state = Row::completed;
            else if (entry != transferQueue_->entries().end() &&
                     entry->second.desired == TransferQueueIntent::cancelled)
                row.state = Row::cancelled;
            setJobs(std::move(jobs));
        }
    } catch (...) {
        // Only kept here, so that the row is released below after a failure too.
        failure = std::current_exception();
    }
    if (failure) {
        setQueuePaused(true);
        auto job = std::ranges::find(jobs_, id, &DownloadJob::id);
        if (job != jobs_.end()) {
            std::vector<DownloadJob> jobs = jobs_;
            DownloadJob& row = jobs[std::size_t(job - jobs_.begin())];
            row.state = Row::failed;
            row.record.detail = downloadStopText::unsaved;
            setJobs(std::move(jobs));
        }
        setError(failureText(failure));
    } else {
        co_await transferQueue_->refresh(key);
    }
    // The last stop write of the row releases it.
    auto count = stopWrites_.find(id);
    // A missing count is treated as the last write, so the row cannot stay held.
    if (count == stopWrites_.end() || --count->second <= 0) {
        if (count != stopWrites_.end())
            stopWrites_.erase(count);
        savingQueueRows_.erase(id);
        notifySharedActivity();
        emit changed();
    }
    pump();
}

} // namespace tervalane
