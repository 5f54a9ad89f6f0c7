/*
 * Turns the user's queue commands into work on the shared queue: toggle the pause, resume
 * downloads, cancel what runs or cancel what waits. The two cancel commands pass themselves on to
 * the owning workspace when there is one, and then cover scheduler requests as well as ordinary
 * jobs. canCancelQueuedDownloads looks at the same three sources that cancelQueued works through.
 */
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

using Row = DownloadJob::State;

bool waiting(const DownloadJob& job) {
    return job.state == Row::queued || job.state == Row::paused;
}

} // namespace

void WorkspaceModel::togglePause() {
    TERVALANE_ASSERT_MAIN_THREAD();
    std::optional<QueueResumeBinding> binding;
    if (connection_)
        binding = queueBinding(*connection_);
    // The pause flag is read from the root, so a toggle in a child window acts on the queue the
    // whole family shares.
    if (root().queuePaused_)
        resumeQueue(connection_, std::move(binding), false);
    else
        pauseTransfers();
}

void WorkspaceModel::resumeDownloads(const std::optional<Connection>& account) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // A given account takes precedence; the window's own connection is only the fallback.
    const std::optional<Connection> use = account ? account : connection_;
    if (!use) {
        setError("Reconnect to the original site to resume its downloads.");
        return;
    }
    resumeQueue(use, queueBinding(*use), true);
}

void WorkspaceModel::cancelActive() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->cancelActive();
        return;
    }
    interrupted_.clear();
    if (finderScheduler_)
        finderScheduler_->cancelAll(false, true, FinderDownloadReason::cancelledByUser);
    std::vector<TransferQueueID> running;
    for (const auto& [id, worker] : workers_)
        running.push_back({TransferQueueID::Direction::download, id});
    // Each run reads its intent when it ends, so the intent goes first.
    if (!running.empty())
        transferQueue_->setIntent(running, TransferQueueIntent::cancelled, std::nullopt,
                                  std::nullopt);
    stopWorkers(TransferRecord::State::cancelled);
}

void WorkspaceModel::cancelQueued() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->cancelQueued();
        return;
    }
    if (finderScheduler_)
        finderScheduler_->cancelAll(true, false, FinderDownloadReason::cancelledBeforeStart);
    // Preparations belong to single windows, so the children are visited as well as the owner.
    std::vector<WorkspaceModel*> family{this};
    for (const auto& [windowID, child] : childWindows_)
        family.push_back(child.get());
    for (WorkspaceModel* workspace : family)
        if (const auto preparation = workspace->downloadPreparation()) {
            // Marked before the token is cancelled, so the reason is already there when the cancel
            // is noticed. The mark also stops canCancelQueuedDownloads from counting this
            // preparation.
            preparation->cancelledByUser = true;
            preparation->token->cancel();
        }
    emit changed();
    notifySharedActivity();
    // The ids are collected first, so that stopDownload is free to change jobs_ without upsetting
    // this loop.
    std::vector<Uuid> stopping;
    for (const DownloadJob& job : jobs_)
        if (waiting(job))
            stopping.push_back(job.id());
    for (const Uuid& id : stopping)
        stopDownload(id, false);
}

bool WorkspaceModel::canCancelQueuedDownloads() const {
    TERVALANE_ASSERT_MAIN_THREAD();
    const WorkspaceModel& owner = root();
    const auto preparing = [](const WorkspaceModel& workspace) {
        const auto preparation = workspace.downloadPreparation();
        return preparation && !preparation->cancelledByUser;
    };
    if (preparing(owner) || std::ranges::any_of(owner.childWindows_, [&](const auto& child) {
            return preparing(*child.second);
        }))
        return true;
    // Requests beyond the running ones are waiting: 3 requests with 1 running leave 2 to cancel.
    if (owner.finderScheduler_ &&
        owner.finderScheduler_->requestCount() > owner.finderScheduler_->runningCount())
        return true;
    // A row whose record is being saved does not count, even when it is queued or paused.
    return std::ranges::any_of(owner.jobs_, [&](const DownloadJob& job) {
        return waiting(job) && !owner.savingQueueRows_.contains(job.id());
    });
}

} // namespace tervalane
