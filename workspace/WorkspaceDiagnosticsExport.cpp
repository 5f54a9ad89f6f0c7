/*
 * Counts the workspace's downloads and uploads into a JSON summary and saves it where the user
 * chooses. The bytes are made first, in exportDiagnostics(), so the file shows the transfers as
 * they were when the export was asked for. The published request is then answered with a path or a
 * cancel, and a path leads to the write on a worker thread. exportingDiagnostics_ stays set from
 * the request to the cancel or the end of the write, so a second export cannot begin meanwhile.
 */
#include "platform/FileSystem.h"
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "transfer/TransferDiagnostics.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <QThreadPool>

namespace tervalane {

namespace {

TransferDiagnostics countTransfers(const std::vector<DownloadJob>& jobs,
                                   const std::vector<UploadBatch>& uploads) {
    TransferDiagnostics diagnostics;
    for (const DownloadJob& job : jobs) {
        std::string detail = job.record.detail;
        // Searched for a code like the detail shown; the paths never reach the file.
        if (job.record.retainedBackupPaths && !job.record.retainedBackupPaths->empty()) {
            detail += "\n\nPrevious local files were preserved at:\n";
            // The newline goes between paths, not before the first: /a and /b give "/a", a
            // newline, "/b".
            for (std::size_t i = 0; i < job.record.retainedBackupPaths->size(); ++i)
                detail += (i > 0 ? "\n" : "") + (*job.record.retainedBackupPaths)[i];
        }
        diagnostics.add(true, text(job.state), job.record.endpoint.mode, detail);
    }
    for (const UploadBatch& batch : uploads) {
        // An upload with neither a plan nor a recovery is still counted, with no protocol; a plan
        // wins over a recovery.
        std::optional<TransferProtocol> mode;
        if (batch.plan)
            mode = batch.plan->endpoint.mode;
        else if (batch.recovery)
            mode = batch.recovery->endpoint.mode;
        diagnostics.add(false, batch.state, mode, batch.details);
    }
    return diagnostics;
}

} // namespace

void WorkspaceModel::exportDiagnostics() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_ || exportingDiagnostics_)
        return;
    // The panel is a sheet of this workspace's own window.
    WorkspaceWindow* window = workspaceWindow_.data();
    if (!window || !window->isVisible() || window->hasAttachedSheet())
        return;
    // Done before the flag is set, so a failure here has nothing to undo.
    try {
        diagnosticsBytes_ = countTransfers(jobs_, uploads_).json();
    } catch (...) {
        setError(failureText(std::current_exception()));
        return;
    }
    exportingDiagnostics_ = true;
    diagnosticsSaveRequest_ = DiagnosticsSaveRequest{
        Uuid::random(), "Tervalane-diagnostics.json",
        "Save transfer counts, protocols and numeric error codes. You can review the file "
        "before sharing it."};
    emit changed();
}

void WorkspaceModel::answerDiagnosticsSave(const Uuid& requestID, std::optional<std::string> path) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // An answer with another request's id is dropped, and so is a second answer to the same one,
    // since the request is cleared below.
    if (!diagnosticsSaveRequest_ || diagnosticsSaveRequest_->id != requestID)
        return;
    diagnosticsSaveRequest_.reset();
    std::string bytes = std::exchange(diagnosticsBytes_, {});
    WorkspaceWindow* window = workspaceWindow_.data();
    // Cancelled, or the window went away meanwhile: nothing is written.
    if (!path || path->empty() || !window || !window->isVisible() || closedWindow_) {
        exportingDiagnostics_ = false;
        emit changed();
        return;
    }
    // Observers see the request closed while the export still counts as running.
    emit changed();
    startTask<bool>(
        this, [this, path = std::move(*path), bytes = std::move(bytes)]() -> QCoro::Task<bool> {
            co_await writeDiagnostics(path, bytes);
            co_return true;
        });
}

QCoro::Task<> WorkspaceModel::writeDiagnostics(std::string path, std::string bytes) {
    try {
        // Off the main thread; an old file is replaced whole or left as it was.
        auto writing = onWorker(this, *QThreadPool::globalInstance(), [path, bytes] {
            platform::replaceFile(path, bytes, 0644);
            return true;
        });
        co_await writing;
    } catch (...) {
        // The error ends here, so the flag below is cleared after a failed write too.
        setError("Couldn’t export transfer diagnostics.\n\n" +
                 failureText(std::current_exception()) +
                 "\n\nChoose a writable destination with enough free space, then export again.");
    }
    exportingDiagnostics_ = false;
    emit changed();
}

} // namespace tervalane
