/*
 * Clears ended transfers from the lists and the store. clearFinished chooses the rows on the main
 * thread and reserves their ids, then removeFinished deletes them one at a time, store first and
 * visible row second. The reservation in savingQueueRows_ lasts until the whole run ends, whether
 * or not it succeeded.
 */
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

using Row = DownloadJob::State;
using Direction = TransferQueueID::Direction;

} // namespace

void WorkspaceModel::clearFinished() {
    TERVALANE_ASSERT_MAIN_THREAD();
    // The transfers belong to the owner, so a child passes the command on and touches none of its
    // own lists.
    if (transferOwner_) {
        transferOwner_->clearFinished();
        return;
    }
    if (!journalReady_)
        return;
    if (finderScheduler_)
        finderScheduler_->clearFinished();
    std::vector<DownloadPreparationNotice> notices = downloadPreparationNotices_;
    const auto removed = std::erase_if(notices, [](const DownloadPreparationNotice& notice) {
        return notice.state == "Completed" || notice.state == "Cancelled";
    });
    // The notices are set again only when one was removed, which spares an update that changes
    // nothing.
    if (removed > 0)
        setDownloadPreparationNotices(std::move(notices));

    // A row whose save or queue write is still under way is passed over, as that write could
    // otherwise meet a transfer already deleted.
    const auto free = [this](Direction direction, const Uuid& id) {
        return !savingQueueRows_.contains(id) && !transferQueue_->hasPendingWrite({direction, id});
    };
    std::vector<Uuid> downloads;
    for (const DownloadJob& job : jobs_)
        // A cancelled row keeping its partial can still be resumed or discarded.
        if (free(Direction::download, job.id()) && !workers_.contains(job.id()) &&
            (job.state == Row::completed || (job.state == Row::cancelled && !job.record.stage)))
            downloads.push_back(job.id());
    std::vector<Uuid> batches;
    // A batch that still holds a plan or recovery data stays in the list even when its state says
    // Completed or Cancelled.
    for (const UploadBatch& batch : uploads_)
        if (free(Direction::upload, batch.id) && !activeUploads_.contains(batch.id) &&
            (batch.state == "Completed" || batch.state == "Cancelled") && !batch.plan &&
            !batch.recovery)
            batches.push_back(batch.id);
    if (downloads.empty() && batches.empty())
        return;
    // Reserved before the task starts, so a second call made while it runs finds these rows not
    // free and does not delete them twice.
    savingQueueRows_.insert(downloads.begin(), downloads.end());
    savingQueueRows_.insert(batches.begin(), batches.end());
    notifySharedActivity();
    emit changed();
    startTask<bool>(this,
                    [this, batches = std::move(batches),
                     downloads = std::move(downloads)]() -> QCoro::Task<bool> {
                        co_await removeFinished(batches, downloads);
                        co_return true;
                    });
}

// The lists are taken by value because the coroutine goes on using them after it has suspended.
QCoro::Task<> WorkspaceModel::removeFinished(std::vector<Uuid> batches,
                                             std::vector<Uuid> downloads) {
    std::vector<TransferQueueID> order;
    for (const Uuid& id : batches)
        order.push_back({Direction::upload, id});
    for (const Uuid& id : downloads)
        order.push_back({Direction::download, id});
    try {
        // One transfer per round: if the third of five fails, the first two are gone from store
        // and list, and the last three keep their rows.
        for (const TransferQueueID& id : order) {
            auto removal = onWorker(this, *storeCalls_, [store = store_, id] {
                store->removeQueueTransfer(id);
                return true;
            });
            co_await removal;
            if (id.direction == Direction::upload) {
                // Copied afresh after the wait, since the list may have changed while the worker
                // ran; an earlier copy would undo those changes.
                std::vector<UploadBatch> uploads = uploads_;
                std::erase_if(uploads, [&](const UploadBatch& batch) { return batch.id == id.id; });
                setUploads(std::move(uploads));
            } else {
                std::vector<DownloadJob> jobs = jobs_;
                std::erase_if(jobs, [&](const DownloadJob& job) { return job.id() == id.id; });
                setJobs(std::move(jobs));
            }
            // The queue's own entry goes last, once the store no longer holds the transfer.
            transferQueue_->remove({id});
        }
    } catch (...) {
        setError(failureText(std::current_exception()));
    }
    // All ids are released, including those the loop never reached after a failure; otherwise
    // those rows would stay reserved and could not be cleared later.
    for (const TransferQueueID& id : order)
        savingQueueRows_.erase(id.id);
    notifySharedActivity();
    emit changed();
    pump();
}

} // namespace tervalane
