/*
 * Gathers a workspace's transfer lists into one bundle and derives the active count, the review
 * count and the summary line from it. File-manager downloads are first mapped to download states,
 * so one set of counting rules serves both. The lists and the paused flag come from the model
 * passed in, while the online and preparing flags come from the root workspace, so a child window
 * shares those two with its owner.
 */
#include "ui/transfers/TransferQueueCounts.h"

#include "transfer/TransferQueueSummary.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <vector>

namespace tervalane {

namespace {

// The summary counts file-manager downloads in the download rows' cases.
DownloadJob::State asJobState(FinderDownload::State state) {
    switch (state) {
    case FinderDownload::State::queued:
        return DownloadJob::State::queued;
    case FinderDownload::State::running:
        return DownloadJob::State::running;
    case FinderDownload::State::completed:
        return DownloadJob::State::completed;
    case FinderDownload::State::cancelled:
        return DownloadJob::State::cancelled;
    case FinderDownload::State::failed:
        return DownloadJob::State::failed;
    }
    // Reached only for a value outside the named states, which then counts as failed.
    return DownloadJob::State::failed;
}

} // namespace

TransferQueueCounts transferQueueCounts(const WorkspaceModel& model) {
    const WorkspaceModel& owner = model.root();
    std::vector<DownloadJob::State> fileManager;
    fileManager.reserve(model.finderDownloads().size());
    for (const FinderDownload& download : model.finderDownloads())
        fileManager.push_back(asJobState(download.state));
    const bool preparing = owner.preparingTransfers() ||
                           std::ranges::any_of(owner.childWindows(), [](const auto& child) {
                               return child.second->preparingTransfers();
                           });
    const TransferQueueLists lists{
        model.jobs(),   fileManager,         model.uploads(), model.downloadPreparationNotices(),
        owner.online(), model.queuePaused(), preparing};
    return {activeCount(lists), reviewCount(lists), preparing, owner.online(),
            transferSummary(lists)};
}

} // namespace tervalane
