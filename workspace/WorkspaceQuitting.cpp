/*
 * Answers whether work is still pending and stops it when the application quits. pauseForQuit
 * handles child windows first, then marks shutdown and pauses the queue before it cancels tokens,
 * stops workers and disconnects.
 */
#include "platform/qt/EventLoop.h"
#include "transfer/FinderDownloadScheduler.h"
#include "transport/TervalaneError.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

// Running and queued transfers count here, besides local work in this workspace and its child
// windows.
bool WorkspaceModel::hasPendingWork() const {
    if (activeCount() > 0 || queuedCount() > 0 || localWorkPending())
        return true;
    return std::ranges::any_of(childWindows_,
                               [](const auto& child) { return child.second->localWorkPending(); });
}

// Narrower than hasPendingWork: transfer counts are not consulted, only local work of the root and
// its children.
bool WorkspaceModel::readyToTerminate() const {
    const WorkspaceModel& owner = root();
    if (owner.localWorkPending())
        return false;
    return std::ranges::none_of(owner.childWindows_,
                                [](const auto& child) { return child.second->localWorkPending(); });
}

void WorkspaceModel::pauseForQuit() {
    TERVALANE_ASSERT_MAIN_THREAD();
    for (const auto& [id, child] : childWindows_)
        child->pauseForQuit();
    shuttingDown_ = true;
    // A launch restore still running gives up.
    launchQueueGeneration_ = Uuid::random();
    setQueuePaused(true);
    // The Finder scheduler and the kept sessions are handled by the root alone, so the recursive
    // calls for children skip both.
    if (!transferOwner_ && finderScheduler_)
        finderScheduler_->cancelAll(true, true, FinderDownloadReason::quitting);
    if (!transferOwner_ && keptSessions_)
        keptSessions_->clear();
    // The ids are copied first, so pauseRetry is not called while iterating over retryTasks_.
    std::vector<Uuid> retrying;
    for (const auto& [id, retry] : retryTasks_)
        retrying.push_back(id);
    for (const Uuid& id : retrying)
        pauseRetry(id, true);
    for (const auto& [id, token] : activeUploads_)
        token->cancel();
    if (uploadToken_)
        uploadToken_->cancel();
    if (fileOperationToken_)
        fileOperationToken_->cancel();
    for (const std::shared_ptr<TransferPreparation>& preparation :
         {downloadPreparation_, uploadPreparation_})
        if (preparation)
            preparation->token->cancel();
    if (promiseToken_)
        promiseToken_->cancel();
    // A program that never delivers would hold the quit back.
    endDropReceptions(std::make_exception_ptr(TervalaneError(TervalaneError::Case::cancelled)));
    if (preparingToken_)
        preparingToken_->cancel();
    if (previewToken_)
        previewToken_->cancel();
    // Workers stop with the paused state rather than a cancelled one.
    stopWorkers(TransferRecord::State::paused);
    disconnect();
}

} // namespace tervalane
