#include "transfer/TransferQueueSummary.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <vector>

// The transfer counts quitting and the queue controls read.

namespace tervalane {

namespace {

DownloadJob::State rowState(FinderDownload::State state) {
    using Row = DownloadJob::State;
    switch (state) {
    case FinderDownload::State::queued:
        return Row::queued;
    case FinderDownload::State::running:
        return Row::running;
    case FinderDownload::State::completed:
        return Row::completed;
    case FinderDownload::State::cancelled:
        return Row::cancelled;
    case FinderDownload::State::failed:
        break;
    }
    return Row::failed;
}

template <class Count> std::int64_t countOf(const WorkspaceModel& owner, Count count) {
    std::vector<DownloadJob::State> fileManager;
    for (const FinderDownload& download : owner.finderDownloads())
        fileManager.push_back(rowState(download.state));
    TransferQueueLists lists;
    lists.jobs = owner.jobs();
    lists.fileManagerDownloads = fileManager;
    lists.uploads = owner.uploads();
    return count(lists);
}

} // namespace

std::int64_t WorkspaceModel::activeCount() const {
    return countOf(root(),
                   [](const TransferQueueLists& lists) { return tervalane::activeCount(lists); });
}

std::int64_t WorkspaceModel::queuedCount() const {
    return countOf(root(),
                   [](const TransferQueueLists& lists) { return tervalane::queuedCount(lists); });
}

std::int64_t WorkspaceModel::queuedDownloadCount() const {
    const auto queuedRows = std::ranges::count_if(
        jobs(), [](const DownloadJob& job) { return job.state == DownloadJob::State::queued; });
    const auto queuedFileManager =
        std::ranges::count_if(finderDownloads(), [](const FinderDownload& download) {
            return download.state == FinderDownload::State::queued;
        });
    return queuedRows + queuedFileManager;
}

bool WorkspaceModel::hasPendingWorkOnClose() const {
    return activeCount() > 0 || queuedCount() > 0 || preparingTransfers() || changingFiles() ||
           uploading();
}

} // namespace tervalane
