/*
 * Turns the choices made in a folder comparison into queued transfers, one entry after another.
 * Applying them checks the workspace, records one preparation that the cancel commands can reach,
 * and starts a coroutine over an immutable run. That coroutine alternates between blocking steps
 * on worker threads and checks on the main thread, because the user may change folder or
 * connection during any wait. A failure ends the loop but takes back nothing queued earlier, and
 * the coroutine around it reports the error, clears the preparation and refreshes both panes.
 */
#include "platform/StandardizedPath.h"
#include "platform/qt/Completion.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "sync/SyncApplySteps.h"
#include "transport/TervalaneError.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

// Applying a reviewed folder sync: every chosen file becomes a saved
// download record or a one-file upload batch in the queue, every chosen
// one-sided folder is created at once. Nothing of the review is trusted: the
// folders are captured again first and each file is proven right before use.

namespace tervalane {

namespace {

using Case = TervalaneError::Case;

constexpr const char* workspaceChanged = "The workspace changed. Compare the folders again.";
constexpr const char* stoppedSuffix = " Folder comparison stopped. Check Transfers for items "
                                      "already queued, then compare the folders again.";
constexpr const char* cancelledBeforeStart = "Cancelled before the upload started.";
constexpr const char* changedBeforeStart =
    "The comparison workspace changed before the upload started.";

// Takes a failure that is not null. Anything but a cancelled TervalaneError, including exceptions
// of other types, counts as a real failure.
bool isCancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TervalaneError& error) {
        return error.kind() == Case::cancelled;
    } catch (...) {
        return false;
    }
}

} // namespace

// Everything one run needs, shared by the coroutines and their worker closures. The run itself is
// const, so references to its review entries stay valid as long as someone holds it; the
// preparation behind its pointer can still change, which is how a cancellation gets through.
struct WorkspaceModel::FolderSyncRun {
    SyncReview review;
    std::unordered_map<RemotePath, FolderSyncAction> actions;
    Connection connection;
    std::shared_ptr<SiteStore> store;
    std::shared_ptr<TransferPreparation> preparation;
    // May be empty, so it is tested before each call. It is called on a worker thread for the
    // recapture step and on the main thread for the later ones.
    FolderSyncPause pause;
};

namespace {

// On a planning thread: the one-file batch of a local file, written to the
// store, or none for an entry that needs none (a folder is created here).
std::optional<UploadBatch> uploadBatchOf(const SyncReview& review, const SyncReview::Entry& entry,
                                         const std::string& root, const Connection& connection,
                                         SiteStore& store, CancellationToken& token) {
    // The batch replaces the server file when the review saw one there, and otherwise uses skip.
    // The reviewed local identity and remote entry go along so that the file can be compared with
    // them.
    const syncApply::Parents parents = syncApply::parentsOf(review, root, entry);
    const std::optional<std::string> file =
        syncApply::proveUpload(entry, root, parents, connection, token);
    if (!file)
        return std::nullopt;
    // The walk proves the one file against the reviewed identity and writes
    // the batch with its item in one transaction.
    return UploadBatch::prepare(
        {*file}, root, parents.remote, std::nullopt, false, connection, store, token,
        entry.remote ? UploadBatch::ExistingFile::replace : UploadBatch::ExistingFile::skip,
        entry.node.local->name, std::nullopt, entry.localIdentity, entry.remote);
}

} // namespace

// True while both panes still show the reviewed folders on the reviewed endpoint. It is asked
// again after waits, since each of these can change while a worker runs.
bool WorkspaceModel::canApplySync(const SyncReview& review) const {
    TERVALANE_ASSERT_MAIN_THREAD();
    return localDirectory_ &&
           platform::standardizedPath(*localDirectory_) ==
               platform::standardizedPath(review.local) &&
           remotePath_ == review.remote && connection_ && review.endpoint.matches(*connection_);
}

void WorkspaceModel::applySync(SyncReview review,
                               std::unordered_map<RemotePath, FolderSyncAction> actions) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // The journal is asked of the root because the queue that admits the transfers belongs to it,
    // not to a child workspace.
    if (!quiescent() || localBusy_ || remoteBusy_ || !canApplySync(review) ||
        !root().journalReady_) {
        setError(workspaceChanged);
        return;
    }
    // A copy, so that the whole run uses one connection even if connection_ is replaced while it
    // waits.
    const Connection connection = *connection_;
    auto preparation =
        std::make_shared<TransferPreparation>(transferCancellation(), queueBinding(connection));
    // Only the directions in use get the preparation. With two downloads and one skip,
    // downloadPreparation_ is set and uploadPreparation_ is null.
    const auto wants = [&](FolderSyncAction action) {
        return std::ranges::any_of(actions,
                                   [&](const auto& chosen) { return chosen.second == action; });
    };
    // The commands that cancel queued downloads or uploads find the run here.
    downloadPreparation_ = wants(FolderSyncAction::download) ? preparation : nullptr;
    uploadPreparation_ = wants(FolderSyncAction::upload) ? preparation : nullptr;
    preparingToken_ = preparation->token;
    setPreparingTransfers(true);

    auto run = std::make_shared<const FolderSyncRun>(
        FolderSyncRun{std::move(review), std::move(actions), connection, store_,
                      std::move(preparation), folderSyncPause_});
    startTask<bool>(this, [workspace = QPointer<WorkspaceModel>(this), run]() -> QCoro::Task<bool> {
        co_await runFolderSync(workspace, run);
        co_return true;
    });
}

QCoro::Task<> WorkspaceModel::runFolderSync(QPointer<WorkspaceModel> workspace,
                                            std::shared_ptr<const FolderSyncRun> run) {
    // The failure is kept so that the clearing below also happens after an error.
    std::exception_ptr failure;
    try {
        co_await syncEntries(workspace, run);
    } catch (...) {
        failure = std::current_exception();
    }
    // Admissions run on the root; a child gone meanwhile hears nothing.
    if (!workspace)
        co_return;
    const TransferPreparation& preparation = *run->preparation;
    if (failure) {
        // An interruption that the user did not cause is explained first, even if the failure
        // itself is a plain cancel. Otherwise a cancel stays silent and other failures show their
        // own text.
        if (preparation.interruption && !preparation.cancelledByUser && !workspace->shuttingDown_)
            workspace->setError(*preparation.interruption + stoppedSuffix);
        else if (!isCancellation(failure))
            workspace->setError(failureText(failure));
    }
    workspace->setPreparingTransfers(false);
    // Each is cleared only if it still belongs to this run, so that a preparation set later by
    // something else is left alone.
    if (workspace->preparingToken_ == preparation.token)
        workspace->preparingToken_.reset();
    if (workspace->downloadPreparation_ == run->preparation)
        workspace->downloadPreparation_.reset();
    if (workspace->uploadPreparation_ == run->preparation)
        workspace->uploadPreparation_.reset();
    // Needed after a failure as well, since folders may have been created before the run stopped.
    workspace->refresh(Pane::local);
    workspace->refresh(Pane::remote);
    workspace->pump();
}

// The worker: its blocking steps run one after another on the root's
// planning threads, and every check of the workspace, every admission, runs
// in the main-thread turn that resumes it afterwards.
QCoro::Task<> WorkspaceModel::syncEntries(QPointer<WorkspaceModel> workspace,
                                          std::shared_ptr<const FolderSyncRun> run) {
    WorkspaceModel& owner = workspace->root();
    const SyncReview& review = run->review;
    CancellationToken& token = *run->preparation->token;
    // Expired tokens are dropped before the new one is added, which keeps the list from growing
    // with each run. The list holds weak pointers and so keeps no token alive.
    std::erase_if(owner.planningThreads_.tokens,
                  [](const std::weak_ptr<CancellationToken>& each) { return each.expired(); });
    owner.planningThreads_.tokens.push_back(run->preparation->token);
    QThreadPool& threads = owner.planningThreads_.pool;

    // Awaitables are named before they are awaited: g++ 12 destroys a
    // lambda temporary of a co_await expression twice.
    auto recapture = onWorker(workspace, threads, [run] {
        if (run->pause)
            run->pause(FolderSyncStep::recapturing);
        // Throws if the folders no longer match the review. Its result is the local root that the
        // later steps build their paths on.
        return syncApply::requireUnchanged(run->review, run->connection, *run->preparation->token);
    });
    const std::string root = co_await std::move(recapture);

    // Strictly one at a time in review order. If the third of five chosen files fails, the first
    // two stay queued and the last two are never tried.
    for (const SyncReview::Entry& entry : review.entries) {
        const auto chosen = run->actions.find(entry.node.path);
        if (chosen == run->actions.end() || chosen->second == FolderSyncAction::skip)
            continue;
        const FolderSyncAction action = chosen->second;
        // The action is checked against the entry itself, so a choice that does not suit it stops
        // the run instead of being carried out.
        if (!entry.node.allows(action) || !workspace->canApplySync(review))
            throw TervalaneError(Case::changedSource);
        if (token.isCancelled())
            throw TervalaneError(Case::cancelled);

        if (action == FolderSyncAction::download) {
            // The reference to the entry is valid on the worker because the closure also holds the
            // run that owns it.
            auto prepare = onWorker(workspace, threads, [run, &entry, root] {
                return syncApply::prepareDownload(entry, root,
                                                  syncApply::parentsOf(run->review, root, entry),
                                                  run->connection, *run->preparation->token);
            });
            std::optional<TransferRecord> record = co_await std::move(prepare);
            // No record means that this entry has nothing to download, so the loop goes on.
            if (!record)
                continue;
            // Checked again because the user may have left the folder while the worker prepared
            // the record; nothing has been saved yet.
            if (!workspace->canApplySync(review))
                throw TervalaneError(Case::changedSource);
            // Saved before admission, so that the queue never takes a record the store does not
            // have.
            auto save = onWorker(workspace, workspace->storeCalls(), [run, saved = *record] {
                run->store->saveTransfer(saved);
                return true;
            });
            co_await std::move(save);
            QPointer<WorkspaceModel> admitting(&owner);
            co_await admitting->didAdmit(std::move(*record), run->connection, run->preparation);
            // The root may outlive a child that was closed during the admission; without it the
            // next entry could not be checked.
            if (!workspace)
                throw TervalaneError(Case::cancelled);
            if (run->pause)
                run->pause(FolderSyncStep::admitted);
            continue;
        }

        auto prepare = onWorker(workspace, threads, [run, &entry, root] {
            return uploadBatchOf(run->review, entry, root, run->connection, *run->store,
                                 *run->preparation->token);
        });
        std::optional<UploadBatch> batch = co_await std::move(prepare);
        if (!batch)
            continue;
        if (run->pause)
            run->pause(FolderSyncStep::batchWritten);
        // Returns only if the upload was admitted and the workspace still matches; otherwise it
        // throws and ends the loop.
        co_await workspace->admitSyncUpload(std::move(*batch), run->connection, run->review,
                                            run->preparation->token);
        if (run->pause)
            run->pause(FolderSyncStep::admitted);
    }
}

// The review is a reference into the run, which the calling coroutine keeps alive until this one
// ends. The batch has been written to the store already, so each path here has to settle it and
// cannot just drop it.
QCoro::Task<> WorkspaceModel::admitSyncUpload(UploadBatch batch, Connection connection,
                                              const SyncReview& review,
                                              std::shared_ptr<CancellationToken> token) {
    TERVALANE_ASSERT_MAIN_THREAD();
    QPointer<WorkspaceModel> self(this);
    QPointer<WorkspaceModel> owner(transferOwner_ ? transferOwner_.data() : this);
    // Copied before the first wait, since uploadPreparation_ may be replaced or cleared during it.
    const std::optional<QueueResumeBinding> binding =
        uploadPreparation_ ? uploadPreparation_->binding : std::nullopt;
    if (canApplySync(review) && !token->isCancelled()) {
        co_await owner->enqueueUpload(batch, connection, binding, false);
        if (!self)
            throw TervalaneError(Case::cancelled);
        if (canApplySync(review) && !token->isCancelled())
            co_return;
        // Admitted, then the workspace changed: its row is cancelled as the
        // user would cancel it.
        const bool byToken = token->isCancelled();
        owner->cancelUploadRow(batch.id);
        throw TervalaneError(byToken ? Case::cancelled : Case::changedSource);
    }
    // Never queued, but already stored: the batch goes to the owner with a preparation marked as
    // cancelled and a text giving the reason.
    auto cancelled = std::make_shared<TransferPreparation>(token, queueBinding(connection));
    cancelled->cancelledByUser = true;
    // Read once, so that the text and the error agree even if the token is cancelled during the
    // wait.
    const bool byToken = token->isCancelled();
    co_await owner->admitPreparedUpload(std::move(batch), std::move(connection), cancelled, self,
                                        byToken ? cancelledBeforeStart : changedBeforeStart);
    throw TervalaneError(byToken ? Case::cancelled : Case::changedSource);
}

} // namespace tervalane
