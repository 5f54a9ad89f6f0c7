/*
 * Loads, saves, removes and opens saved local folders, and decides when a window may take such a
 * command. Each store operation checks its guards on the main thread, sets the busy flag on the
 * root, runs the store call on the root's store thread and then clears the flag, on failure too.
 * Loads, saves and removals publish the list the store returns on the root, whose signals copy it
 * into the children. Tasks hold workspaces through QPointer and test them again after a wait,
 * because a window can go while the store works.
 */
#include "platform/FolderContainment.h"
#include "platform/StandardizedPath.h"
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/LocalPlaceError.h"
#include "store/SiteStore.h"
#include "transport/TervalaneError.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <QCoreApplication>
#include <algorithm>

namespace tervalane {

namespace {

const char* const unloadedPlacesText =
    "Saved Local Places could not be loaded. Their contents were preserved. Use Go > Saved Local "
    "Places > Reload Saved Places to try again.";

} // namespace

void WorkspaceModel::reloadSavedLocalPlaces() {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceModel& owner = root();
    // A load, save, removal or opening already running holds this flag, so a second request from
    // any window is dropped, not queued.
    if (owner.localPlacesBusy_)
        return;
    // Marks that a load was started, not that it succeeded, so restoreFolderOnce in another window
    // does not start a second one, even after a failure.
    owner.didLoadLocalPlaces_ = true;
    owner.setLocalPlacesBusy(true);
    // The caller is the window told about a failure, shared is the root that holds the list; both
    // are the same object when the root itself asks.
    QPointer<WorkspaceModel> caller(this);
    QPointer<WorkspaceModel> shared(&owner);
    startTask<bool>(&owner, [caller, shared]() -> QCoro::Task<bool> {
        std::exception_ptr failure;
        try {
            // The lambda copies the store's shared_ptr, so the store outlives the call even when
            // the workspace goes first.
            auto call = onWorker(QCoreApplication::instance(), shared->storeCalls(),
                                 [store = shared->store_] { return store->savedLocalPlaces(); });
            std::vector<SavedLocalPlace> places = co_await call;
            if (shared) {
                // Each setter reaches the children before it returns, so once ready turns true
                // they already hold the new list.
                shared->setSavedLocalPlaces(std::move(places));
                shared->setLocalPlacesReady(true);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // The previous list stays in place, but with ready off saving, removing and opening are
        // refused until it is set again.
        if (failure && shared)
            shared->setLocalPlacesReady(false);
        if (failure && caller && !caller->closedWindow_)
            caller->setError(std::string(unloadedPlacesText) + "\n\n" + failureText(failure));
        if (shared)
            shared->setLocalPlacesBusy(false);
        co_return failure == nullptr;
    });
}

bool WorkspaceModel::windowTakesCommands() const {
    const WorkspaceWindow* window = workspaceWindow_.data();
    return window && window->isKey() && window->isVisible() && !window->hasAttachedSheet() &&
           !window->appModalWindowOpen();
}

// Reads this workspace's own state only; the root's ready and busy flags are tested by
// canSaveCurrentLocalPlace and openSavedLocalPlace.
bool WorkspaceModel::canOpenLocalPlace() const {
    return !closedWindow_ && !localBusy_ && !choosingLocalFolder_ && !choosingUploadFiles_ &&
           !changingFiles_ && !preparingTransfers_ && !localPlaceNavigation_ && !folderRequest_ &&
           windowTakesCommands();
}

bool WorkspaceModel::canSaveCurrentLocalPlace() const {
    const WorkspaceModel& owner = root();
    return canOpenLocalPlace() && localDirectory_ && owner.localPlacesReady_ &&
           !owner.localPlacesBusy_;
}

void WorkspaceModel::focusBrowser(Pane pane) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_ || !windowTakesCommands())
        return;
    // Built before the local pane is shown, so that it records the focus owner from before the
    // pane appears.
    auto request = std::make_shared<const BrowserFocusRequest>(pane, workspaceWindow_.data());
    if (pane == Pane::local)
        setShowLocalBrowser(true);
    setBrowserFocusRequest(std::move(request));
}

void WorkspaceModel::saveCurrentLocalPlace() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canSaveCurrentLocalPlace() || !localDirectory_)
        return;
    WorkspaceModel& owner = root();
    owner.setLocalPlacesBusy(true);
    QPointer<WorkspaceModel> self(this);
    QPointer<WorkspaceModel> shared(&owner);
    // Folder and session generation are copied now: the user may move on while the store works,
    // and the folder to save is the one shown when the command was given.
    startTask<bool>(&owner,
                    [self, shared, folder = *localDirectory_,
                     session = sessionGeneration_]() -> QCoro::Task<bool> {
                        std::exception_ptr failure;
                        try {
                            auto save = onWorker(QCoreApplication::instance(), shared->storeCalls(),
                                                 [store = shared->store_, folder] {
                                                     return store->saveLocalPlace(folder);
                                                 });
                            // The store answers with the list after the change, so the root
                            // replaces its list whole instead of editing it.
                            std::vector<SavedLocalPlace> places = co_await save;
                            if (shared)
                                shared->setSavedLocalPlaces(std::move(places));
                        } catch (...) {
                            failure = std::current_exception();
                        }
                        // Only the window and session that asked hear of a failure.
                        if (failure && self && !self->closedWindow_ &&
                            self->sessionGeneration_ == session)
                            self->reportLocalPlaceFailure(failure);
                        if (shared)
                            shared->setLocalPlacesBusy(false);
                        co_return !failure;
                    });
}

void WorkspaceModel::removeSavedLocalPlace(const SavedLocalPlace& place) {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceModel& owner = root();
    // The place is matched by value against the root's current list, so a copy taken before a
    // reload removes nothing if that entry has since changed or gone.
    if (closedWindow_ || !owner.localPlacesReady_ || owner.localPlacesBusy_ ||
        std::ranges::find(owner.savedLocalPlaces_, place) == owner.savedLocalPlaces_.end())
        return;
    owner.setLocalPlacesBusy(true);
    QPointer<WorkspaceModel> self(this);
    QPointer<WorkspaceModel> shared(&owner);
    // The place is captured by value because the caller's reference may point into the list that
    // is replaced below.
    startTask<bool>(&owner, [self, shared, place]() -> QCoro::Task<bool> {
        std::exception_ptr failure;
        try {
            auto remove = onWorker(
                QCoreApplication::instance(), shared->storeCalls(),
                [store = shared->store_, place] { return store->removeLocalPlace(place); });
            std::vector<SavedLocalPlace> places = co_await remove;
            if (shared)
                shared->setSavedLocalPlaces(std::move(places));
        } catch (...) {
            failure = std::current_exception();
        }
        // A removal reports to its window even after the session changed, where a save stays
        // silent.
        if (failure && self && !self->closedWindow_)
            self->reportLocalPlaceFailure(failure);
        if (shared)
            shared->setLocalPlacesBusy(false);
        co_return !failure;
    });
}

void WorkspaceModel::openSavedLocalPlace(const SavedLocalPlace& place) {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceModel& owner = root();
    if (!owner.localPlacesReady_ || owner.localPlacesBusy_ ||
        std::ranges::find(owner.savedLocalPlaces_, place) == owner.savedLocalPlaces_.end() ||
        !canOpenLocalPlace() || !workspaceWindow_)
        return;
    std::shared_ptr<const LocalPlaceNavigation> navigation = makeLocalPlaceNavigation();
    // While this is set canOpenLocalPlace answers false, so the window starts no second
    // navigation. The task must therefore end it, or hand it to the chooser, on each path where
    // the workspace still exists.
    setLocalPlaceNavigation(navigation);
    owner.setLocalPlacesBusy(true);
    QPointer<WorkspaceModel> self(this);
    QPointer<WorkspaceModel> shared(&owner);
    // Started on the root, so the shared flag is cleared even when this
    // workspace is gone before the task runs.
    startTask<bool>(&owner, [self, shared, place, navigation]() -> QCoro::Task<bool> {
        if (!self) {
            shared->setLocalPlacesBusy(false);
            co_return false;
        }
        std::exception_ptr failure;
        try {
            // The store proves the place is unchanged and its folder the same.
            auto activate = onWorker(
                QCoreApplication::instance(), shared->storeCalls(),
                [store = shared->store_, place] { return store->activateLocalPlace(place); });
            std::string folder = co_await activate;
            // The user may have gone elsewhere during the wait; throwing cancelled sends this case
            // through the same cleanup as a real failure.
            if (!self || !self->isCurrentLocalPlaceNavigation(*navigation, true, true))
                throw TervalaneError(TervalaneError::Case::cancelled);
            auto navigate = self->navigateToLocalPlace(std::move(folder), navigation);
            co_await std::move(navigate);
            if (self)
                self->endLocalPlaceNavigation(*navigation);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && self) {
            // Turns true only once the chooser has opened, when the navigation must live on for
            // its answer. Otherwise it is ended below.
            bool choosing = false;
            try {
                // Rethrown to recover its type: lost access in a navigation that is still current
                // leads to the chooser, while other failures pass on to the report below.
                std::rethrow_exception(failure);
            } catch (const LocalPlaceError& error) {
                if (error.kind() == LocalPlaceError::Case::accessRequired &&
                    self->isCurrentLocalPlaceNavigation(*navigation, true, true)) {
                    try {
                        // The chooser now owns the navigation and ends it.
                        self->presentLocalPlaceChooser(
                            platform::standardizedPath(place.displayPath), navigation, place);
                        choosing = true;
                    } catch (...) {
                        // The chooser did not open, so its own error replaces the one about lost
                        // access and is reported instead.
                        failure = std::current_exception();
                    }
                }
            } catch (...) {
            }
            if (!choosing) {
                self->endLocalPlaceNavigation(*navigation);
                // The captured shared_ptr keeps the navigation readable here although the
                // workspace has just ended it.
                if (self->isSameLocalPlaceSession(*navigation))
                    self->reportLocalPlaceFailure(failure);
            }
        }
        // Cleared also when the chooser took over; from then on this window is held back by its
        // own navigation, not by the shared flag.
        if (shared)
            shared->setLocalPlacesBusy(false);
        co_return !failure;
    });
}

} // namespace tervalane
