/*
 * Produces the queue's counts and its status text. Each reading goes through withLists, which
 * gathers the root's jobs, uploads, Finder rows and notices into one structure and hands it to the
 * free function of the same name. A child window therefore reports on the lists of the whole
 * family, not on its own.
 */
#include "transfer/TransferQueueSummary.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <vector>

// The queue's status line and badge counts over the root's lists.

namespace tervalane {

namespace {

// There is no default case, so a compiler can warn about a new state that is not handled. Such a
// value would be shown as failed.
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

// The lists and the converted Finder states are locals of this call, so read has to return a
// result that does not refer to them.
template <class Read> auto withLists(const WorkspaceModel& workspace, Read read) {
    const WorkspaceModel& owner = workspace.root();
    std::vector<DownloadJob::State> fileManager;
    for (const FinderDownload& download : owner.finderDownloads())
        fileManager.push_back(rowState(download.state));
    TransferQueueLists lists;
    lists.jobs = owner.jobs();
    lists.fileManagerDownloads = fileManager;
    lists.uploads = owner.uploads();
    lists.notices = owner.downloadPreparationNotices();
    lists.online = owner.online();
    lists.queuePaused = workspace.queuePaused();
    lists.preparing = workspace.isPreparingTransfers();
    return read(lists);
}

} // namespace

std::int64_t WorkspaceModel::activeCount() const {
    // The qualified name is needed in this and the following readers: inside the class, the plain
    // name would find the member function instead of the free one.
    return withLists(*this,
                     [](const TransferQueueLists& lists) { return tervalane::activeCount(lists); });
}

std::int64_t WorkspaceModel::queuedCount() const {
    return withLists(*this,
                     [](const TransferQueueLists& lists) { return tervalane::queuedCount(lists); });
}

std::int64_t WorkspaceModel::activeDownloadCount() const {
    return withLists(*this, [](const TransferQueueLists& lists) {
        return tervalane::activeDownloadCount(lists);
    });
}

std::int64_t WorkspaceModel::reviewCount() const {
    return withLists(*this,
                     [](const TransferQueueLists& lists) { return tervalane::reviewCount(lists); });
}

// Asks the root and each child, so the answer is the same from whichever window of the family it
// is requested.
bool WorkspaceModel::isPreparingTransfers() const {
    const WorkspaceModel& owner = root();
    return owner.preparingTransfers_ ||
           std::ranges::any_of(owner.childWindows_,
                               [](const auto& child) { return child.second->preparingTransfers_; });
}

// Running batches are recorded on the root, while uploading_ is kept per window, so both kinds of
// state are looked at.
bool WorkspaceModel::hasActiveUploads() const {
    const WorkspaceModel& owner = root();
    return uploading_ || !owner.activeUploads_.empty() ||
           std::ranges::any_of(owner.childWindows_,
                               [](const auto& child) { return child.second->uploading_; });
}

std::string WorkspaceModel::transferSummary() const {
    return withLists(
        *this, [](const TransferQueueLists& lists) { return tervalane::transferSummary(lists); });
}

} // namespace tervalane
