/*
 * Reads local folders on a worker and puts their rows into the local pane. useLocalFolder makes a
 * chosen folder the new root, while listLocal shows a folder and leaves the root as it is. Both
 * give localGeneration_ a new id and set the busy flag before reading; when a read returns under
 * an id that is no longer current, its rows are dropped and the flag is left to the newer read. A
 * current read ends in finishLocalListing, which lets the root release closed workspaces and
 * starts a refresh that was put off. The remembered root is saved or removed by separate tasks.
 */
#include "platform/FolderContainment.h"
#include "platform/ResolvedPath.h"
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "transport/TervalaneError.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <QCoreApplication>
#include <system_error>

namespace tervalane {

namespace {

const char* const unsavedGrantText = "This folder is available for this session. Tervalane could "
                                     "not save access for the next launch.";
const char* const unreadFolderText = "The selected local folder could not be read. ";

TervalaneError cancelled() {
    return TervalaneError(TervalaneError::Case::cancelled);
}

// The ids of the new rows that were selected.
std::set<std::string> survivingSelection(const std::set<std::string>& selected,
                                         const std::vector<FileRow>& rows) {
    // With a and b selected and the new rows b and c, only b is kept.
    std::set<std::string> kept;
    for (const FileRow& row : rows)
        if (selected.contains(row.id()))
            kept.insert(row.id());
    return kept;
}

} // namespace

// The state needed before the local root may be replaced. The choosing flags count too, so a
// chooser's own flag must be cleared before its answer is used.
bool WorkspaceModel::canChooseLocal() const {
    return !closedWindow_ && quiescent() && !localBusy_ && !choosingLocalFolder_ &&
           !choosingUploadFiles_;
}

void WorkspaceModel::setChoosingLocalFolder(bool choosing) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(choosingLocalFolder_, choosing);
}

void WorkspaceModel::setChoosingUploadFiles(bool choosing) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(choosingUploadFiles_, choosing);
}

// Makes the chosen folder the local root and finishes once its rows are in place. The path must be
// absolute. A call that comes at a wrong moment or is overtaken throws a cancellation, and a
// failed read throws its own error; in both cases the root, rows and history are not replaced. The
// optional isCurrent is asked before and after the read.
QCoro::Task<void> WorkspaceModel::useLocalFolder(std::string chosen, bool updatesFocusedPane,
                                                 std::function<bool()> isCurrent) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canChooseLocal() || closedWindow_ || !chosen.starts_with('/') ||
        (isCurrent && !isCurrent()))
        throw cancelled();
    // No sandbox here: access to the chosen folder needs no starting, and the
    // lease only records which path it was chosen by.
    std::string folder;
    try {
        // If /home/link leads to /data, the folder read and shown is /data, while the lease set
        // further down keeps /home/link.
        folder = platform::resolvedPath(chosen);
    } catch (const std::system_error& error) {
        throw TervalaneError::localIO(error.code().value());
    }
    const Uuid generation = Uuid::random();
    localGeneration_ = generation;
    setLocalBusy(true);

    QPointer<WorkspaceModel> self(this);
    std::optional<std::vector<FileRow>> rows;
    std::exception_ptr failure;
    try {
        // Tied to the application, so this choice hears of a workspace that
        // went away meanwhile. Named, not a temporary of the co_await: g++ 12
        // destroys those twice.
        auto read = worker().run(QCoreApplication::instance(), [folder, pause = localReadPause_] {
            return readLocalRows(folder, std::nullopt, pause);
        });
        rows = co_await read;
    } catch (...) {
        failure = std::current_exception();
    }
    // The workspace can be destroyed during the wait, so no member may be touched before this
    // test.
    if (!self)
        throw cancelled();
    const bool current = localGeneration_ == generation;
    if (failure || !current || closedWindow_ || (isCurrent && !isCurrent())) {
        // An overtaken read must leave the busy flag alone, because it now belongs to the newer
        // one.
        if (current) {
            setLocalBusy(false);
            finishLocalListing();
        }
        // finishLocalListing() may have released this workspace, so from here on just the locals
        // are used.
        if (failure)
            std::rethrow_exception(failure);
        throw cancelled();
    }

    localLease_ = chosen;
    // The back and forward steps were made under the old root. Choosing the same root again keeps
    // them.
    if (localRoot_ != folder) {
        localBack_.clear();
        localForward_.clear();
    }
    // Has to be compared before the assignment below, which would make the two equal in every
    // case.
    const bool sameDirectory = localDirectory_ == folder;
    localRoot_ = folder;
    localDirectory_ = folder;
    if (sameDirectory) {
        localSelection_ = survivingSelection(localSelection_, *rows);
    } else {
        localSelection_.clear();
        clearFilter(Pane::local);
    }
    localRows_ = std::move(*rows);
    dropListings(Pane::local);
    if (updatesFocusedPane)
        focusedPane_ = showLocalBrowser_ ? Pane::local : Pane::remote;
    emit changed();
    // Comes after the new folder and rows are in place, since the other pane is matched to
    // localDirectory_. Reading the same folder again moves nothing.
    if (!sameDirectory)
        followNavigation(Pane::local);
    rememberLocalRoot(folder);
    // Handlers of changed() or the calls after it may have started another listing, which then
    // owns the busy flag.
    if (localGeneration_ == generation) {
        setLocalBusy(false);
        finishLocalListing();
    }
}

// Runs as a task of its own after the folder is shown. If saving fails the folder stays open, and
// the message says that it is not kept for the next launch.
void WorkspaceModel::rememberLocalRoot(std::string folder) {
    QPointer<WorkspaceModel> self(this);
    startTask<bool>(this, [self, folder = std::move(folder)]() -> QCoro::Task<bool> {
        // The setting or the root may have changed before the task starts; an outdated root is not
        // saved.
        if (!self || !self->root().rememberFolder_ || self->localRoot_ != folder)
            co_return false;
        try {
            // The resolved folder, not the path it was chosen by: a grant holds
            // a real folder, never a link, and proves that same folder (volume
            // and inode) at the next launch.
            auto save = onWorker(QCoreApplication::instance(), self->storeCalls(),
                                 [store = self->store_, folder] {
                                     store->saveFolder(folder);
                                     return true;
                                 });
            co_await save;
        } catch (...) {
            if (self)
                self->setError(unsavedGrantText);
            co_return false;
        }
        co_return true;
    });
}

// Brings the stored grant in line with the setting. Remembering needs a root and does nothing
// without one, but removing the record does not depend on a root.
void WorkspaceModel::updateLocalRootGrant(bool remembering) {
    QPointer<WorkspaceModel> self(this);
    startTask<bool>(this, [self, remembering]() -> QCoro::Task<bool> {
        if (!self || (remembering && !self->localRoot_))
            co_return false;
        try {
            auto write = onWorker(QCoreApplication::instance(), self->storeCalls(),
                                  [store = self->store_, remembering, root = self->localRoot_] {
                                      // The root is known to be set when remembering, as the task
                                      // has returned above otherwise.
                                      if (remembering)
                                          store->saveFolder(*root);
                                      else
                                          store->remove(recordKind::grant, "localRoot");
                                      return true;
                                  });
            co_await write;
        } catch (...) {
            if (self)
                self->setError(failureText(std::current_exception()));
            co_return false;
        }
        co_return true;
    });
}

// Starts a listing without waiting for its rows, and overtakes one that is still running. The
// completion gets a null pointer for success and an error otherwise. The navigation argument
// decides whether a change of folder enters the history, and the follow argument whether linked
// browsing may move the server pane.
void WorkspaceModel::listLocal(std::string folder, bool follow,
                               std::optional<Navigation> navigation,
                               std::optional<std::string> checkedRoot,
                               std::function<bool()> isCurrent, LocalCompletion completion) {
    TERVALANE_ASSERT_MAIN_THREAD();
    localGeneration_ = Uuid::random();
    setLocalBusy(true);
    runLocalListing(this,
                    LocalRequest{std::move(folder), follow, navigation, std::move(checkedRoot),
                                 std::move(isCurrent), std::move(completion), localGeneration_});
}

// The workspace is passed as a weak pointer because it can go away during the read. The request is
// taken by value, so the coroutine keeps it over the wait.
QCoro::Task<> WorkspaceModel::runLocalListing(QPointer<WorkspaceModel> workspace,
                                              LocalRequest request) {
    std::optional<std::vector<FileRow>> rows;
    std::exception_ptr failure;
    try {
        auto read = workspace->worker().run(
            QCoreApplication::instance(),
            [folder = request.folder, root = request.checkedRoot,
             pause = workspace->localReadPause_] { return readLocalRows(folder, root, pause); });
        rows = co_await read;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!workspace || workspace->localGeneration_ != request.generation) {
        // The newer listing owns the busy flag.
        if (request.completion)
            request.completion(std::make_exception_ptr(cancelled()));
        co_return;
    }
    workspace->applyLocal(std::move(request), std::move(rows), failure);
}

void WorkspaceModel::applyLocal(LocalRequest request, std::optional<std::vector<FileRow>> rows,
                                std::exception_ptr failure) {
    // Cleared before the completion runs, so the code it wakes finds the pane idle.
    // finishLocalListing() would also put off a pending refresh while the flag is set.
    setLocalBusy(false);
    QPointer<WorkspaceModel> self(this);
    // A completion may close this workspace's window for good.
    auto complete = [&](std::exception_ptr outcome) {
        // The result tells whether the workspace outlived the completion. If not, the caller
        // returns without touching a member.
        if (request.completion)
            request.completion(std::move(outcome));
        return static_cast<bool>(self);
    };
    if (closedWindow_ || (request.isCurrent && !request.isCurrent())) {
        if (complete(std::make_exception_ptr(cancelled())))
            finishLocalListing();
        return;
    }
    if (!rows) {
        // With a completion the failure goes there and nowhere else, so it is not reported twice.
        if (!request.completion)
            setError(unreadFolderText + failureText(failure));
        if (complete(failure))
            finishLocalListing();
        return;
    }
    bool follow = false;
    if (localDirectory_ != request.folder) {
        // The old folder goes into the history before it is overwritten. A refresh passes no
        // navigation and so adds no step.
        if (request.navigation && localDirectory_)
            commitNavigation(*request.navigation, *localDirectory_, localBack_, localForward_);
        localDirectory_ = request.folder;
        localSelection_.clear();
        clearFilter(Pane::local);
        // Taken over just when the folder changes, so a refresh of the same folder does not move
        // the other pane.
        follow = request.follow;
    } else if (!localSelection_.empty()) {
        std::set<std::string> kept = survivingSelection(localSelection_, *rows);
        if (kept != localSelection_)
            localSelection_ = std::move(kept);
    }
    // Equal rows are left as they are, and dropListings() is then not needed.
    if (*rows != localRows_) {
        localRows_ = std::move(*rows);
        dropListings(Pane::local);
    }
    emit changed();
    if (follow)
        followNavigation(Pane::local);
    if (complete(nullptr))
        finishLocalListing();
}

void WorkspaceModel::finishLocalListing() {
    QPointer<WorkspaceModel> self(this);
    // This may delete the workspace itself, so the weak pointer is made before and tested after
    // it.
    root().releaseClosedWorkspaces();
    // While another listing is busy the pending mark stays set, to be looked at when that one
    // finishes.
    if (!self || !localRefreshPending_ || localBusy_)
        return;
    // Cleared before the listing starts, so a refresh asked for during it is noted anew.
    localRefreshPending_ = false;
    if (closedWindow_ || !localDirectory_ || !localRoot_ ||
        !platform::isWithinFolder(*localDirectory_, *localRoot_))
        return;
    // Without a completion, a failed refresh is shown as an error by applyLocal().
    listLocal(*localDirectory_, false, std::nullopt, std::nullopt, {}, {});
}

} // namespace tervalane
