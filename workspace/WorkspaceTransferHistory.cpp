/*
 * Removes completed transfers that the history rules no longer keep, first from the store and then
 * from the lists in memory. The due check asks the rule with the current completions and starts a
 * trim only if it agrees. The trim runs on the root, one at a time, and pumps the queue when it
 * ends.
 */
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "transfer/core/QueueHistory.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

namespace tervalane {

void WorkspaceModel::trimTransferHistoryIfDue() {
    WorkspaceModel& owner = root();
    if (queueHistoryMayTrim(owner.transferQueue_->completions(),
                            int(owner.completedTransferHistoryDays_), owner.timers_->now(),
                            historyLimit))
        owner.trimTransferHistory();
}

void WorkspaceModel::trimTransferHistory() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->trimTransferHistory();
        return;
    }
    // A request before the lists exist, or during a trim, is dropped: the
    // next completed transfer asks again.
    if (!journalReady_ || trimmingHistory_)
        return;
    // Set before the task starts, so a second request stops at the check above. Failures are
    // caught in the task, so the flag is cleared on that path too.
    trimmingHistory_ = true;
    emit changed();
    // Copied now, so a setting changed during the waits below does not affect this trim.
    const int days = int(completedTransferHistoryDays_);
    startTask<bool>(this, [this, days]() -> QCoro::Task<bool> {
        // Every queue write asked for before the trim reaches the database first.
        co_await transferQueue_->waitForWrites();
        std::optional<std::unordered_set<TransferQueueID>> removed;
        std::exception_ptr failure;
        try {
            auto trim = onWorker(this, *storeCalls_, [store = store_, days, now = timers_->now()] {
                return trimCompletedQueueHistory(*store, days, now, historyLimit);
            });
            removed = co_await trim;
        } catch (...) {
            failure = std::current_exception();
        }
        if (removed && !removed->empty()) {
            // The lists are copied after the waits, so rows added meanwhile are kept. The key
            // includes the direction, so removing an upload never takes out a download with the
            // same id.
            std::vector<DownloadJob> jobs = jobs_;
            std::erase_if(jobs, [&](const DownloadJob& job) {
                return removed->contains({TransferQueueID::Direction::download, job.id()});
            });
            std::vector<UploadBatch> uploads = uploads_;
            std::erase_if(uploads, [&](const UploadBatch& batch) {
                return removed->contains({TransferQueueID::Direction::upload, batch.id});
            });
            setJobs(std::move(jobs));
            setUploads(std::move(uploads));
            transferQueue_->remove(*removed);
        }
        if (failure)
            setError("Completed transfer history could not be updated.\n\n" + failureText(failure));
        trimmingHistory_ = false;
        emit changed();
        pump();
        co_return true;
    });
}

} // namespace tervalane
