/*
 * Carries a confirmed file command from its last check to the refresh that follows it. The request
 * is compared with the panes once more, the operation is marked as running, and a coroutine does
 * the deletion, the remote change or the local change on the workspace's worker before it comes
 * back to the main thread with the failure, if there was one. An inline rename checks its row and
 * new name first and then takes the same path. One cancellation token links the worker, the upload
 * reports and the running mark.
 */
#include "platform/qt/EventLoop.h"
#include "transfer/core/RemoteRemoval.h"
#include "transport/RemotePath.h"
#include "transport/TervalaneError.h"
#include "workspace/BrowserRequest.h"
#include "workspace/FailureText.h"
#include "workspace/FileDeletion.h"
#include "workspace/FileOperationNames.h"
#include "workspace/LocalFileChange.h"
#include "workspace/RemoteFileChange.h"
#include "workspace/WorkspaceModel.h"

#include <QCoreApplication>
#include <QPointer>

// Confirmed file commands: the check, the worker, and what follows its end.

namespace tervalane {

namespace {

const char* const staleText = "The workspace changed while this action was open. Reopen the "
                              "action for the current item or folder. No files were changed.";
const char* const renameChangedText =
    "The item or folder changed while you were editing its name. Refresh the folder and try "
    "Rename again. No items were renamed.";

bool isDeletion(BrowserCommand kind) {
    return kind == BrowserCommand::trash || kind == BrowserCommand::remove;
}

// The failure must not be null, because rethrowing an empty exception pointer is undefined;
// finishFileOperation tests it first.
bool isPlainCancel(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TervalaneError& error) {
        return error.kind() == TervalaneError::Case::cancelled;
    } catch (...) {
        return false;
    }
}

// A server Duplicate reports its batch from the worker; the root's upload
// list takes it on the main thread.
void reportUpload(QPointer<WorkspaceModel> workspace, UploadBatch batch,
                  std::shared_ptr<CancellationToken> token) {
    // The pointer is tested inside the posted turn, since the workspace may be destroyed between
    // the post and its delivery.
    postTo(QCoreApplication::instance(), [workspace, batch = std::move(batch), token] {
        if (workspace)
            workspace->updateUpload(batch, token);
    });
}

// The arguments are taken by value so that the coroutine keeps its own copies while it is
// suspended, after apply has returned.
QCoro::Task<> runFileOperation(QPointer<WorkspaceModel> workspace, BrowserRequest request,
                               std::string value, std::optional<std::string> destination,
                               std::map<std::string, RemoteRemoval> removals,
                               std::shared_ptr<SiteStore> store,
                               std::shared_ptr<CancellationToken> token) {
    std::exception_ptr failure;
    try {
        // A named awaiter: GCC 12 mishandles a closure made inside co_await.
        auto running = workspace->worker().run(
            workspace, [workspace, request, value, destination, removals, store, token] {
                if (token->isCancelled())
                    throw TervalaneError(TervalaneError::Case::cancelled);
                // Deletion is tested before the pane because deleteItems serves both panes; only
                // the other commands are split into remote and local.
                if (isDeletion(request.kind)) {
                    deleteItems(request, removals, *store, *token);
                } else if (request.pane == WorkspaceModel::Pane::remote) {
                    changeRemote(request, value, std::nullopt, *store, *token,
                                 [workspace, token](const UploadBatch& batch) {
                                     reportUpload(workspace, batch, token);
                                 });
                } else {
                    changeLocal(request, value, destination, *token);
                }
                return true;
            });
        co_await running;
    } catch (...) {
        // Kept rather than thrown on, so that success and failure both reach finishFileOperation.
        // An exception that escaped here would leave the running mark set.
        failure = std::current_exception();
    }
    // Never resumed once the workspace is gone.
    workspace->finishFileOperation(token, failure);
}

} // namespace

void WorkspaceModel::finishFileOperation(const std::shared_ptr<CancellationToken>& token,
                                         const std::exception_ptr& failure) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Silence needs both conditions. A disk error after the user cancelled is still shown, and so
    // is a cancelled error while this token was not cancelled.
    if (failure && !(token->isCancelled() && isPlainCancel(failure)))
        setError(failureText(failure));
    markFileOperation(token, false);
    // Both panes are listed again after a failure too, as some items may have been changed before
    // it stopped.
    refresh(Pane::local);
    refresh(Pane::remote);
    pump();
}

void WorkspaceModel::apply(const BrowserRequest& request, std::string value,
                           std::optional<std::string> destination,
                           std::map<std::string, RemoteRemoval> removals) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canChangeFiles(request.pane) || !fileRequestMatchesWorkspace(request)) {
        setError(staleText);
        return;
    }
    auto token = CancellationToken::make(0);
    // Marked before the coroutine starts, so that canChangeFiles already refuses a second
    // operation.
    markFileOperation(token, true);
    runFileOperation(this, request, std::move(value), std::move(destination), std::move(removals),
                     store_, std::move(token));
}

void WorkspaceModel::renameInline(const BrowserRequest& request, const std::string& newName) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // canDelete is used here for its row checks: the row must be shown unchanged, be of a known
    // kind and carry what its pane needs. It also fails while another file request is open.
    if (request.kind != BrowserCommand::rename || !request.row ||
        !canDelete({*request.row}, request.pane) || !fileRequestMatchesWorkspace(request)) {
        setError(renameChangedText);
        return;
    }
    if (newName == request.row->name())
        return;
    try {
        checkChosenName(newName);
    } catch (const TervalaneError& error) {
        setError("The item could not be renamed. " + error.description() +
                 "\n\nChoose a nonempty file name without a slash, then try again.");
        return;
    }
    apply(request, newName, std::nullopt, {});
}

} // namespace tervalane
