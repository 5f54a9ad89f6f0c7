#include "transfer/TransferQueueSummary.h"
#include "workspace/WorkspaceModel.h"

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

} // namespace tervalane
