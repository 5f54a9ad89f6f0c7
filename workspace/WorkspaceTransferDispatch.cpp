#include "platform/qt/EventLoop.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

// The transfer dispatch members that the workspace core calls. Each forwards
// to the root; the root's halves are filled in by the dispatch work.

namespace tervalane {

bool WorkspaceModel::canDownload(const std::vector<FileRow>& rows) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_ || !root().journalReady_ || preparingTransfers_ || changingFiles_ ||
        choosingLocalFolder_ || choosingUploadFiles_ || !connection_ || remoteBusy_ || localBusy_ ||
        (!localDirectory_ && !canChooseLocal()) || rows.empty())
        return false;
    return std::ranges::all_of(
        rows, [this](const FileRow& row) { return row.remoteEntry && isShown(row, Pane::remote); });
}

void WorkspaceModel::enqueueDownloads(const std::vector<FileRow>& rows) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canDownload(rows))
        return;
    // To be filled by the download command: queue the rows into the local
    // folder, asking for one first when none is set.
}

std::shared_ptr<CancellationToken> WorkspaceModel::transferCancellation() const {
    constexpr std::int64_t mostKiB = 1'048'576;
    const std::int64_t kiB = root().bandwidthKiB_;
    const std::int64_t limit = kiB <= 0 ? 0 : std::min(kiB, mostKiB) * 1024;
    return CancellationToken::make(limit);
}

void WorkspaceModel::pump() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->pump();
        return;
    }
    releaseClosedWorkspaces();
    // To be filled by the dispatcher: start queued work within the limits.
}

void WorkspaceModel::trimTransferHistory() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->trimTransferHistory();
        return;
    }
    // To be filled by history trimming: drop completed rows beyond the kept
    // days or the newest 10,000, then pump().
}

void WorkspaceModel::pauseRetry(const Uuid& id, bool preserveIntent) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->pauseRetry(id, preserveIntent);
        return;
    }
    // To be filled by retries: cancel the waiting retry and forget its
    // attempts; without preserveIntent also pause its queue entry.
}

} // namespace tervalane
