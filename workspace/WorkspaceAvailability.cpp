#include "platform/qt/EventLoop.h"
#include "transfer/FinderDownloadScheduler.h"
#include "workspace/WorkspaceModel.h"

#include <string_view>

namespace tervalane {

void WorkspaceModel::availabilityChanged() {
    TERVALANE_ASSERT_MAIN_THREAD();
    const bool reconnect = root().reconnectAutomatically_;
    if (!sleeping_ && online_) {
        if (!reconnect)
            interrupted_.clear();
        // Paused: the remembered downloads wait for the queue to resume.
        if (queuePaused_) {
            pump();
            return;
        }
        std::vector<DownloadJob> jobs = jobs_;
        bool requeued = false;
        for (auto entry = interrupted_.begin(); entry != interrupted_.end();) {
            const auto& [id, connection] = *entry;
            // Still winding down; the run calls back here once it has ended.
            if (workers_.contains(id)) {
                ++entry;
                continue;
            }
            auto row = std::ranges::find_if(jobs, [&id](const DownloadJob& job) {
                return job.id() == id && job.state == DownloadJob::State::paused;
            });
            if (row != jobs.end() && row->record.endpoint.matches(connection)) {
                row->state = DownloadJob::State::queued;
                row->connection = connection;
                requeued = true;
            }
            entry = interrupted_.erase(entry);
        }
        if (requeued)
            setJobs(std::move(jobs));
        pump();
        return;
    }
    const std::string_view reason =
        sleeping_ ? FinderDownloadReason::sleeping : FinderDownloadReason::networkLost;
    // A child's loss leaves the root's file-manager downloads to the root's
    // own monitor.
    if (!transferOwner_ && finderScheduler_)
        finderScheduler_->cancelAll(true, true, reason);
    if (!transferOwner_ && keptSessions_)
        keptSessions_->clear();
    for (const auto& [id, token] : activeUploads_)
        token->cancel();
    if (uploadToken_)
        uploadToken_->cancel();
    for (const std::shared_ptr<TransferPreparation>& preparation :
         {downloadPreparation_, uploadPreparation_}) {
        if (!preparation)
            continue;
        if (!preparation->cancelledByUser && !preparation->interruption)
            preparation->interruption = std::string(reason);
        preparation->token->cancel();
    }
    if (promiseToken_)
        promiseToken_->cancel();
    if (preparingToken_)
        preparingToken_->cancel();
    if (previewToken_)
        previewToken_->cancel();
    for (auto& [id, worker] : workers_) {
        // Already being paused or cancelled by the user: not resumed later.
        if (worker.requestedEnd)
            continue;
        if (reconnect)
            interrupted_.insert_or_assign(id, worker.connection);
        worker.requestEnd(TransferRecord::State::paused);
    }
    // No dispatch: the dispatcher starts nothing while asleep or offline.
}

} // namespace tervalane
