/*
 * Takes the local pane to a common or saved place as one request that can go stale.
 * makeLocalPlaceNavigation notes the generation, session, root, folder and window at the start,
 * and isCurrentLocalPlaceNavigation compares them with the workspace when work resumes after a
 * wait. navigateToLocalPlace lists a folder inside the current root in place and makes one outside
 * it the new root, then shows the local browser and asks for its focus. openCommonLocalDestination
 * turns to the chooser when the target lies outside the root or is not reached plainly. A request
 * is cleared by its id, so ending an old one leaves a newer one alone.
 */
#include "platform/FolderContainment.h"
#include "platform/ResolvedPath.h"
#include "platform/StandardizedPath.h"
#include "platform/UserDirectory.h"
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "store/LocalPlaceError.h"
#include "store/StoreFailure.h"
#include "transport/TervalaneError.h"
#include "workspace/WorkspaceModel.h"

#include <QCoreApplication>
#include <coroutine>
#include <system_error>

namespace tervalane {

namespace {

[[noreturn]] void cancelled() {
    throw TervalaneError(TervalaneError::Case::cancelled);
}

// Waits for a local listing's completion, which always comes, in a later turn.
struct ListingDone {
    // Null after a successful listing.
    std::exception_ptr error;
    bool done = false;
    std::coroutine_handle<> waiter;
};

// Lets a coroutine await listLocal(), which reports through a callback. The state is shared
// because the callback and the coroutine each hold it, and the listing may be done before the wait
// begins; the coroutine then goes on without suspending.
struct ListingWait {
    std::shared_ptr<ListingDone> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> waiter) { state->waiter = waiter; }
    // Throws the listing's error at the co_await, so both ways of opening a folder fail alike for
    // the caller.
    void await_resume() const {
        if (state->error)
            std::rethrow_exception(state->error);
    }
};

// The home folder with "Desktop" or "Downloads", or the XDG user folder
// configured in its place.
std::string destinationIn(const std::string& home, CommonLocalDestination destination) {
    switch (destination) {
    case CommonLocalDestination::home:
        break;
    case CommonLocalDestination::desktop:
        // With the home /home/me and no folder configured, this gives /home/me/Desktop.
        return platform::userDirectory("XDG_DESKTOP_DIR", home).value_or(home + "/Desktop");
    case CommonLocalDestination::downloads:
        return platform::userDirectory("XDG_DOWNLOAD_DIR", home).value_or(home + "/Downloads");
    }
    return home;
}

} // namespace

// Takes the snapshot but does not publish it. The caller hands it to setLocalPlaceNavigation(),
// without which no later check finds it current.
std::shared_ptr<const WorkspaceModel::LocalPlaceNavigation>
WorkspaceModel::makeLocalPlaceNavigation() const {
    auto navigation = std::make_shared<LocalPlaceNavigation>();
    navigation->generation = localGeneration_;
    navigation->sessionGeneration = sessionGeneration_;
    navigation->root = localRoot_;
    navigation->directory = localDirectory_;
    navigation->focus = std::make_shared<const BrowserFocusRequest>(Pane::local, workspaceWindow_);
    navigation->window = workspaceWindow_;
    return navigation;
}

void WorkspaceModel::setLocalPlaceNavigation(
    std::shared_ptr<const LocalPlaceNavigation> navigation) {
    publish(localPlaceNavigation_, std::move(navigation));
}

// A second or late call finds no matching id and does nothing.
void WorkspaceModel::endLocalPlaceNavigation(const LocalPlaceNavigation& navigation) {
    if (localPlaceNavigation_ && localPlaceNavigation_->id == navigation.id)
        setLocalPlaceNavigation(nullptr);
}

// The weaker test, which decides whether a failure is still worth showing. The folder and
// generation are left out, as the navigation itself may have changed them. The window is tested
// for null because two pointers to destroyed windows would compare equal.
bool WorkspaceModel::isSameLocalPlaceSession(const LocalPlaceNavigation& navigation) const {
    return !closedWindow_ && sessionGeneration_ == navigation.sessionGeneration &&
           navigation.window && workspaceWindow_ == navigation.window;
}

// Before a listing starts both flags are set. While it runs only the location is compared, since
// starting it has renewed the generation; after arrival neither is, because the folder has changed
// as well.
bool WorkspaceModel::isCurrentLocalPlaceNavigation(const LocalPlaceNavigation& navigation,
                                                   bool checkingGeneration,
                                                   bool checkingLocation) const {
    if (!localPlaceNavigation_ || localPlaceNavigation_->id != navigation.id ||
        !isSameLocalPlaceSession(navigation))
        return false;
    if (checkingGeneration && localGeneration_ != navigation.generation)
        return false;
    if (checkingLocation &&
        (localRoot_ != navigation.root || localDirectory_ != navigation.directory))
        return false;
    // The request also lapses when the user has turned to another window or a dialog has come up,
    // so a late result does not pull the focus back.
    const WorkspaceWindow* window = navigation.window.data();
    return window && window->isVisible() && window->isKey() && !window->hasAttachedSheet() &&
           !window->appModalWindowOpen() && !folderRequest_;
}

// A cancellation shows nothing. Errors which mean that the list of places is out of step with the
// store also mark it as not ready on the root. Handlers are tried in order, so std::exception
// comes last; placed first, it would take the errors derived from it.
void WorkspaceModel::reportLocalPlaceFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TervalaneError& error) {
        if (error.kind() != TervalaneError::Case::cancelled)
            setError(error.description());
    } catch (const LocalPlaceError& error) {
        if (error.kind() == LocalPlaceError::Case::changed)
            root().setLocalPlacesReady(false);
        setError(error.description());
    } catch (const StoreFailure& error) {
        // The list no longer matches the store: refused until a load succeeds.
        if (error.kind() == StoreFailure::Case::invalidRecord)
            root().setLocalPlacesReady(false);
        setError(error.what());
    } catch (const json::DecodingError& error) {
        root().setLocalPlacesReady(false);
        setError(error.what());
    } catch (const std::exception& error) {
        setError(error.what());
    }
}

// A stale request ends as a cancellation, which stays silent, while a busy workspace throws an
// error that is shown. Otherwise the request is passed on to the chooser.
void WorkspaceModel::presentLocalPlaceChooser(std::string start,
                                              std::shared_ptr<const LocalPlaceNavigation> request,
                                              std::optional<SavedLocalPlace> restoring) {
    if (!isCurrentLocalPlaceNavigation(*request, true, true))
        cancelled();
    if (!canChooseLocal())
        throw LocalPlaceError(LocalPlaceError::Case::workspaceBusy);
    presentLocalFolderChooser(std::move(start), std::move(request), std::move(restoring));
}

QCoro::Task<void>
WorkspaceModel::navigateToLocalPlace(std::string folder,
                                     std::shared_ptr<const LocalPlaceNavigation> request) {
    if (!isCurrentLocalPlaceNavigation(*request, true, true))
        cancelled();
    const std::string target = platform::standardizedPath(folder);
    QPointer<WorkspaceModel> self(this);
    // The listing itself renews the generation, so only the location counts.
    auto stillWanted = [self, request] {
        return self && self->isCurrentLocalPlaceNavigation(*request, false, true);
    };
    // Inside the root the root itself is kept and the folder becomes a step in the history.
    // Elsewhere useLocalFolder() replaces the root.
    if (localRoot_ && platform::isWithinFolder(target, *localRoot_)) {
        auto listed = std::make_shared<ListingDone>();
        if (closedWindow_)
            cancelled();
        listLocal(target, true, Navigation::browse, localRoot_, stillWanted,
                  [listed](std::exception_ptr error) {
                      listed->error = std::move(error);
                      listed->done = true;
                      // The resume is posted, so the coroutine goes on after applyLocal() has
                      // returned and not in the middle of it. Emptying the handle sees to it that
                      // it is resumed once.
                      if (listed->waiter)
                          postTo(QCoreApplication::instance(),
                                 [waiter = std::exchange(listed->waiter, {})] { waiter.resume(); });
                  });
        // Named: g++ 12 destroys temporaries of a co_await expression twice.
        ListingWait wait{listed};
        co_await wait;
    } else if (canChooseLocal()) {
        auto choice = useLocalFolder(target, false, stillWanted);
        co_await std::move(choice);
    } else {
        throw LocalPlaceError(LocalPlaceError::Case::workspaceBusy);
    }
    // The workspace may be gone after the wait, so the members below are used only past this
    // check.
    if (!self || !self->isCurrentLocalPlaceNavigation(*request, false, false))
        cancelled();
    setShowLocalBrowser(true);
    setBrowserFocusRequest(request->focus);
}

void WorkspaceModel::openCommonLocalDestination(CommonLocalDestination destination) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canOpenLocalPlace() || !workspaceWindow_)
        return;
    std::shared_ptr<const LocalPlaceNavigation> navigation = makeLocalPlaceNavigation();
    // Published before the task starts, because its first check compares ids with the current
    // request.
    setLocalPlaceNavigation(navigation);
    QPointer<WorkspaceModel> self(this);
    startTask<bool>(this, [self, navigation, destination]() -> QCoro::Task<bool> {
        std::exception_ptr failure;
        // Set once the chooser has the request, which then has to outlast this task.
        bool choosing = false;
        try {
            // A lookup set on the workspace replaces the usual one. It is copied into the worker
            // call and does not need the workspace there.
            auto lookup = self->homeFolderLookup_ ? self->homeFolderLookup_
                                                  : std::function<std::string()>(currentUserHome);
            auto find = self->worker().run(QCoreApplication::instance(), [lookup, destination] {
                return destinationIn(lookup(), destination);
            });
            const std::string target = co_await find;
            if (!self || !self->isCurrentLocalPlaceNavigation(*navigation, true, true))
                cancelled();
            const std::optional<std::string> root = self->localRoot_;
            // With the root /home/me/work, the target /home/me/Downloads lies outside, so the
            // chooser opens and starts at that folder.
            if (root && platform::isWithinFolder(target, *root)) {
                // Listed in place only when reached without a link.
                auto test = self->worker().run(QCoreApplication::instance(), [target] {
                    try {
                        // A link anywhere on the way makes the two texts differ. A folder that
                        // does not exist fails to resolve and counts as not plain too, so the user
                        // is asked.
                        return platform::resolvedPath(target) == target;
                    } catch (const std::system_error&) {
                        return false;
                    }
                });
                const bool plain = co_await test;
                if (!self || !self->isCurrentLocalPlaceNavigation(*navigation, true, true))
                    cancelled();
                if (plain) {
                    auto navigate = self->navigateToLocalPlace(target, navigation);
                    co_await std::move(navigate);
                    if (self)
                        self->endLocalPlaceNavigation(*navigation);
                } else {
                    self->presentLocalPlaceChooser(target, navigation, std::nullopt);
                    choosing = true;
                }
            } else {
                self->presentLocalPlaceChooser(target, navigation, std::nullopt);
                choosing = true;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // Without a failure the request has been ended after the navigation or belongs to the
        // chooser now, so it is ended here just for failures.
        if (failure && self) {
            self->endLocalPlaceNavigation(*navigation);
            if (self->isSameLocalPlaceSession(*navigation))
                self->reportLocalPlaceFailure(failure);
        }
        // Having opened the chooser counts as success, although no folder is shown yet.
        co_return choosing || !failure;
    });
}

} // namespace tervalane
