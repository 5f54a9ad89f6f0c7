/*
 * Leads an upload from the command to a batch handed to the queue. beginUpload uses the current
 * drop or selection, or opens the file chooser, whose answer takes the same route as a drop.
 * presentUpload then shows the upload sheet or calls uploadSelected directly. That method copies
 * all inputs into a request, and runUploadPreparation prepares the batch on a worker before
 * passing it to the root for admission. Until this ends, preparingTransfers_ refuses another
 * upload from the window.
 */
#include "platform/qt/EventLoop.h"
#include "store/SiteStore.h"
#include "transport/TervalaneError.h"
#include "workspace/FailureText.h"
#include "workspace/UploadDropRemoval.h"
#include "workspace/WorkspaceModel.h"

#include <QCoreApplication>
#include <algorithm>

// From the Upload command and the review to a batch in preparation.

namespace tervalane {

namespace {

constexpr const char* chooserPrompt = "Choose";
constexpr const char* chooserMessage = "Choose the files or folders to upload. You can review the "
                                       "destination before the upload begins.";
constexpr const char* notStagedText = "These items could not be prepared for upload. Finish the "
                                      "current operation, then choose Upload again. No files were "
                                      "uploaded.";
constexpr const char* folderChangedText =
    "The server folder changed while you were choosing files. Choose Upload again for the current "
    "destination. No files were uploaded.";
constexpr const char* preparationStopped =
    " Upload preparation stopped. Select the original items again to restart the upload.";
constexpr const char* cancelledBeforeStart = "Cancelled before the upload started.";

// A policy counts as replacing when rule() yields a value for it; presentUpload uses this to
// require the sheet.
bool replaces(UploadBatch::ExistingFile policy) {
    return rule(policy).has_value();
}

} // namespace

// Holds copies of all inputs, so the worker does not read the workspace, which may change or close
// meanwhile. The request is shared as const, but the preparation behind its pointer stays
// changeable, which is how a cancellation gets through.
struct WorkspaceModel::UploadPreparationRequest {
    std::vector<std::string> sources;
    std::string root;
    RemotePath destination;
    std::optional<std::string> into;
    UploadBatch::ExistingFile policy;
    Connection connection;
    std::shared_ptr<SiteStore> store;
    std::optional<std::string> singleName;
    UploadBatch::ExistingFolder folderPolicy;
    std::shared_ptr<TransferPreparation> preparation;
    // Kept so that the drop's staged copies can be removed if no batch comes out of the
    // preparation.
    std::optional<FinderDrop> drop;
};

void WorkspaceModel::setPendingDrop(std::optional<FinderDrop> drop) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(pendingDrop_, std::move(drop));
}

void WorkspaceModel::setShowUpload(bool show) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(showUpload_, show);
}

// A window's own chooser wins over the root's. The result is null if neither has one, and
// beginUpload then does nothing.
UploadFileChooser* WorkspaceModel::uploadFileChooser() const {
    return uploadFileChooser_ ? uploadFileChooser_.get() : root().uploadFileChooser_.get();
}

bool WorkspaceModel::canUpload() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_ || !root().journalReady_)
        return false;
    if (changingFiles_ || preparingTransfers_ || localBusy_ || remoteBusy_)
        return false;
    if (!connection_)
        return false;
    // A pending drop decides alone and the local selection is not consulted. It must belong to the
    // server connected now.
    if (pendingDrop_)
        return pendingDrop_->endpoint.matches(*connection_) && !pendingDrop_->urls.empty();
    if (localSelection_.empty())
        return false;
    const std::vector<FileRow>& shown = rows(Pane::local);
    // The selection holds ids, which may have outlived their rows. One id that is not shown, or is
    // neither file nor directory, refuses the whole selection.
    return std::ranges::all_of(localSelection_, [&](const std::string& id) {
        auto row = std::ranges::find(shown, id, &FileRow::id);
        return row != shown.end() &&
               (row->kind() == EntryKind::file || row->kind() == EntryKind::directory);
    });
}

// Asks for less than canUpload, because the chooser can still supply the items: nothing needs to
// be selected if the workspace is quiescent.
bool WorkspaceModel::canBeginUpload() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_ || !root().journalReady_ || !connection_)
        return false;
    if (choosingUploadFiles_ || choosingLocalFolder_ || changingFiles_ || preparingTransfers_ ||
        localBusy_ || remoteBusy_ || uploading_)
        return false;
    // With the local pane hidden and no drop, a leftover local selection does not count.
    if (!pendingDrop_ && !showLocalBrowser_)
        return quiescent();
    return canUpload() || quiescent();
}

void WorkspaceModel::beginUpload() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canBeginUpload() || !connection_)
        return;
    // What is already dropped or visibly selected goes straight on; the chooser opens only if
    // there is nothing usable.
    if (canUpload() && (pendingDrop_ || showLocalBrowser_)) {
        presentUpload();
        return;
    }
    UploadFileChooser* chooser = uploadFileChooser();
    if (!chooser)
        return;
    WorkspaceWindow* window = workspaceWindow_.data();
    // A window already showing a sheet gets no second one.
    if (window && window->hasAttachedSheet())
        return;
    // Remembered as they are when the chooser opens, so the answer can be compared with them. If
    // the window moves from /a to /b meanwhile, the chosen files are refused instead of landing in
    // /b.
    const TransferRecord::Endpoint endpoint(*connection_);
    const RemotePath folder = remotePath_;
    // Set before the chooser is called, so that even an immediate answer finds it set and clears
    // it.
    setChoosingUploadFiles(true);
    chooser->choose(window, {chooserPrompt, chooserMessage, localDirectory_},
                    [workspace = QPointer<WorkspaceModel>(this), endpoint,
                     folder](std::optional<std::vector<std::string>> chosen) {
                        // An answer that arrives after the window is gone is dropped.
                        if (workspace)
                            workspace->answerUploadChooser(std::move(chosen), endpoint, folder);
                    });
}

void WorkspaceModel::answerUploadChooser(std::optional<std::vector<std::string>> chosen,
                                         const TransferRecord::Endpoint& endpoint,
                                         const RemotePath& folder) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Has to be cleared first, as canBeginUpload below refuses while it is set.
    setChoosingUploadFiles(false);
    // No answer or an empty one means that the user backed out, so nothing is reported.
    if (!chosen || chosen->empty())
        return;
    if (!canBeginUpload() || !connection_ || !endpoint.matches(*connection_) ||
        remotePath_ != folder) {
        setError(folderChangedText);
        return;
    }
    if (!receiveChosenUploadItems(*chosen))
        setError(notStagedText);
}

bool WorkspaceModel::receiveChosenUploadItems(const std::vector<std::string>& items) {
    return receiveDrop(items, {}, Pane::remote, std::nullopt);
}

// Chooses between the upload sheet and an immediate start. The sheet is skipped only for SFTP,
// with reviewing switched off and a default policy that replaces nothing.
void WorkspaceModel::presentUpload() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (canUpload() && connection_) {
        const WorkspaceModel& owner = root();
        // Every FTP flavour is reviewed: its server may not refuse a taken name.
        if (owner.reviewUploads_ || connection_->transport() != TransferProtocol::sftp ||
            replaces(owner.defaultUploadPolicy_)) {
            setShowUpload(true);
            return;
        }
        uploadSelected(std::nullopt, owner.defaultUploadPolicy_, std::nullopt,
                       owner.defaultUploadFolderPolicy_);
        setShowTransfers(true);
        return;
    }
    // A drop that cannot be uploaded at the moment still opens the sheet instead of vanishing
    // silently.
    if (pendingDrop_)
        setShowUpload(true);
}

void WorkspaceModel::uploadSelected(std::optional<std::string> into,
                                    UploadBatch::ExistingFile policy,
                                    std::optional<std::string> singleName,
                                    UploadBatch::ExistingFolder folderPolicy) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canUpload() || !connection_)
        return;
    const Connection connection = *connection_;
    // The root has to match the sources: a drop brings its own, and a selection uses the window's
    // local folder. Without one nothing starts.
    const std::optional<std::string> localRoot = pendingDrop_ ? pendingDrop_->root : localRoot_;
    if (!localRoot)
        return;
    std::vector<std::string> sources;
    if (pendingDrop_) {
        sources = pendingDrop_->urls;
    } else {
        // Walking the rows gives the sources in listing order, whatever order they were selected
        // in. Rows without a local path are skipped.
        for (const FileRow& row : localRows_)
            if (localSelection_.contains(row.id()) && row.localURL)
                sources.push_back(*row.localURL);
    }
    const RemotePath destination = pendingDrop_ ? pendingDrop_->directory : remotePath_;

    auto preparation =
        std::make_shared<TransferPreparation>(transferCancellation(), queueBinding(connection));
    // Built before the pending drop is cleared below, since it takes its own copy of it.
    auto request = std::make_shared<const UploadPreparationRequest>(UploadPreparationRequest{
        std::move(sources), *localRoot, destination, std::move(into), policy, connection, store_,
        std::move(singleName), folderPolicy, preparation, pendingDrop_});
    uploadPreparation_ = preparation;
    // The drop belongs to the preparation from here on.
    setPendingDrop(std::nullopt);
    // Set before the task starts, so a second call is stopped by canUpload.
    setPreparingTransfers(true);
    startTask<bool>(this,
                    [workspace = QPointer<WorkspaceModel>(this), request]() -> QCoro::Task<bool> {
                        co_await runUploadPreparation(workspace, request);
                        co_return true;
                    });
}

// Takes a QPointer instead of relying on a live object, because the window can close while the
// root is admitting the batch.
QCoro::Task<>
WorkspaceModel::runUploadPreparation(QPointer<WorkspaceModel> workspace,
                                     std::shared_ptr<const UploadPreparationRequest> request) {
    // A reference into the request, which the coroutine's own parameter keeps alive to the end.
    const std::shared_ptr<TransferPreparation>& preparation = request->preparation;
    std::optional<UploadBatch> batch;
    std::exception_ptr failure;
    try {
        auto prepare = workspace->worker().run(workspace, [request] {
            return UploadBatch::prepare(
                request->sources, request->root, request->destination, request->into,
                request->policy == UploadBatch::ExistingFile::keepBoth, request->connection,
                *request->store, *request->preparation->token, request->policy, request->singleName,
                request->folderPolicy);
        });
        batch = co_await prepare;
    } catch (...) {
        failure = std::current_exception();
    }
    // Never resumed once the workspace is gone.
    if (batch) {
        // Admission belongs to the root, while this window is passed along only to show messages.
        // It is tested again afterwards, as nothing below may touch a closed window.
        QPointer<WorkspaceModel> owner(&workspace->root());
        co_await owner->admitPreparedUpload(std::move(*batch), request->connection, preparation,
                                            workspace, cancelledBeforeStart);
        if (!workspace)
            co_return;
    } else {
        // No batch took over the staged copies, so they are removed here. Once a batch exists,
        // their removal on cancellation is up to admitPreparedUpload.
        if (request->drop)
            removeDropInbox(request->drop->root);
        // An interruption not caused by the user brings its own message, and a failure with an
        // uncancelled token shows its error text. A cancellation by the user shows nothing.
        if (preparation->interruption && !preparation->cancelledByUser && !workspace->shuttingDown_)
            workspace->setError(*preparation->interruption + preparationStopped);
        else if (!preparation->token->isCancelled())
            workspace->setError(failureText(failure));
    }
    // Cleared before the final pump(), which returns at once while the root has this flag set. The
    // pump during admission can be turned away for that reason, so this later one gives the new
    // batch its chance to start.
    workspace->setPreparingTransfers(false);
    // Reset only if it is still this preparation, so that a newer one is not lost.
    if (workspace->uploadPreparation_ == preparation)
        workspace->uploadPreparation_.reset();
    workspace->pump();
}

} // namespace tervalane
