#include "platform/qt/EventLoop.h"
#include "workspace/FinderDownloadRefusal.h"
#include "workspace/WorkspaceModel.h"

// Server rows dragged out to the file manager: each promised item is queued
// in the root's scheduler at once or refused at once, never kept waiting.

namespace tervalane {

namespace {

// Running and waiting file-manager downloads together.
constexpr std::size_t mostFinderDownloads = 10'000;

} // namespace

void WorkspaceModel::enqueueFinderDownload(std::shared_ptr<FinderDownloadRequest> request) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (WorkspaceModel* owner = transferOwner_.data()) {
        owner->enqueueFinderDownload(std::move(request));
        return;
    }
    FinderDownloadScheduler& scheduler = finderScheduler();
    std::optional<FinderDownloadRefusal::Case> refusal;
    using Case = FinderDownloadRefusal::Case;
    if (!journalReady_)
        refusal = Case::queueOpening;
    else if (!online_)
        refusal = Case::offline;
    else if (sleeping_)
        refusal = Case::sleeping;
    else if (queuePaused_)
        refusal = Case::queuePaused;
    else if (scheduler.requestCount() >= mostFinderDownloads)
        refusal = Case::queueFull;
    if (refusal) {
        scheduler.reject(std::move(request),
                         std::make_exception_ptr(FinderDownloadRefusal(*refusal)));
        return;
    }
    scheduler.enqueue(std::move(request));
    WorkspaceModel* focused = lastFocusedWorkspace_.data();
    (focused && !focused->closedWindow_ ? focused : this)->setShowTransfers(true);
    pump();
}

} // namespace tervalane
