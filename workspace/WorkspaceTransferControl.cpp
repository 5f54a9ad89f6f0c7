/*
 * Adds up the queued downloads of the two lists that hold them, and tells whether closing would
 * interrupt work.
 */
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <vector>

// The counts a closing window asks for.

namespace tervalane {

std::int64_t WorkspaceModel::queuedDownloadCount() const {
    const auto queuedRows = std::ranges::count_if(
        jobs(), [](const DownloadJob& job) { return job.state == DownloadJob::State::queued; });
    const auto queuedFileManager =
        std::ranges::count_if(finderDownloads(), [](const FinderDownload& download) {
            return download.state == FinderDownload::State::queued;
        });
    return queuedRows + queuedFileManager;
}

// The listing and preview flags that localWorkPending also takes into account are not asked for
// here.
bool WorkspaceModel::hasPendingWorkOnClose() const {
    return activeCount() > 0 || queuedCount() > 0 || isPreparingTransfers() || changingFiles() ||
           uploading();
}

} // namespace tervalane
