/*
 * Asks for a local folder through a chooser and opens the answer. Presenting it sets the choosing
 * flag and notes the local generation; the answer clears the flag and goes to readChosenFolder for
 * a plain choice, or to readChosenLocalPlace when it belongs to a place request. Restoring a saved
 * place also renews the list of places on the root workspace, under a busy flag shared there. The
 * chooser and the reads take time, so weak pointers, the generation and the place request show
 * whether the answer still has a workspace to go to.
 */
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "transport/TervalaneError.h"
#include "workspace/WorkspaceModel.h"

#include <QCoreApplication>

namespace tervalane {

namespace {

const char* const changedWhileChoosingText =
    "The workspace changed while the folder chooser was open. Finish the current operation and "
    "choose the local folder again.";
const char* const placesBusyText = "Saved Local Places are being updated. Wait for that change "
                                   "to finish, then choose this place again.";

// Sorts out cancellations, which are not shown to the user. A null pointer must not be passed,
// since rethrowing one is undefined.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TervalaneError& failure) {
        return failure.kind() == TervalaneError::Case::cancelled;
    } catch (...) {
        return false;
    }
}

} // namespace

// A chooser set on this workspace wins over the root's. The result is null if neither has one, and
// nothing is presented then.
FolderChooser* WorkspaceModel::folderChooser() const {
    return folderChooser_ ? folderChooser_.get() : root().folderChooser_.get();
}

void WorkspaceModel::presentLocalFolderChooser(
    std::optional<std::string> start, std::shared_ptr<const LocalPlaceNavigation> placeRequest,
    std::optional<SavedLocalPlace> restoring) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_ || !quiescent() || localBusy_ || choosingLocalFolder_ || choosingUploadFiles_)
        return;
    WorkspaceWindow* window = workspaceWindow_.data();
    if (window && (window->hasAttachedSheet() || window->appModalWindowOpen()))
        return;
    FolderChooser* chooser = folderChooser();
    if (!chooser)
        return;
    FolderChooser::Request request;
    if (restoring) {
        request.prompt = "Restore Access";
        request.message =
            "Choose the original saved folder to restore access: " + restoring->displayPath;
    } else {
        request.prompt = "Choose";
        request.message = "Choose a local folder for browsing and downloads.";
    }
    request.startFolder = start ? start : localDirectory_;
    // Taken before the chooser opens. A local listing started meanwhile renews localGeneration_,
    // and a plain choice is then refused as outdated.
    const Uuid generation = localGeneration_;
    // Set before choose() is called, so that an answer given at once would clear the flag after
    // this and not before it.
    setChoosingLocalFolder(true);
    // The workspace may be gone when the answer comes; the answer is then dropped.
    QPointer<WorkspaceModel> self(this);
    chooser->choose(window, std::move(request),
                    [self, placeRequest = std::move(placeRequest), restoring = std::move(restoring),
                     generation](std::optional<std::string> chosen) {
                        if (self)
                            self->answerLocalFolderChooser(std::move(chosen), placeRequest,
                                                           restoring, generation);
                    });
}

void WorkspaceModel::answerLocalFolderChooser(
    std::optional<std::string> chosen, std::shared_ptr<const LocalPlaceNavigation> placeRequest,
    std::optional<SavedLocalPlace> restoring, const Uuid& generation) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Must come first, because canChooseLocal() is false while the flag is set and the choice
    // would be refused below.
    setChoosingLocalFolder(false);
    // No folder means that the chooser was dismissed. That ends a place request without a message.
    if (!chosen) {
        if (placeRequest)
            endLocalPlaceNavigation(*placeRequest);
        return;
    }
    if (placeRequest) {
        // A place request brings its own generation, root and folder to compare, so the generation
        // argument counts for plain choices alone.
        if (isCurrentLocalPlaceNavigation(*placeRequest, true, true) && canChooseLocal())
            readChosenLocalPlace(std::move(*chosen), std::move(placeRequest), std::move(restoring));
        else
            endLocalPlaceNavigation(*placeRequest);
        return;
    }
    if (localGeneration_ == generation && canChooseLocal() && !closedWindow_)
        readChosenFolder(std::move(*chosen));
    else
        setError(changedWhileChoosingText);
}

void WorkspaceModel::readChosenFolder(std::string chosen) {
    QPointer<WorkspaceModel> self(this);
    startTask<bool>(this, [self, chosen = std::move(chosen)]() -> QCoro::Task<bool> {
        std::exception_ptr failure;
        try {
            auto choice = self->useLocalFolder(chosen, true);
            co_await std::move(choice);
        } catch (...) {
            failure = std::current_exception();
        }
        // A workspace that is gone or a choice that was overtaken gets no message. The result
        // still tells whether the folder was opened.
        if (!self || !failure || isCancellation(failure))
            co_return !failure;
        std::string text = "The selected local folder could not be read. ";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            text += error.what();
        }
        text += "\n\nCheck that the folder is available and you have permission to open it, then "
                "choose it again.";
        // useLocalFolder() replaces the folder only after a successful read, so one that is set
        // here is still the one shown before.
        if (self->localDirectory_)
            text += " Your previous folder remains open.";
        self->setError(std::move(text));
        co_return false;
    });
}

void WorkspaceModel::readChosenLocalPlace(std::string chosen,
                                          std::shared_ptr<const LocalPlaceNavigation> placeRequest,
                                          std::optional<SavedLocalPlace> restoring) {
    WorkspaceModel& owner = root();
    // Restoring rewrites the shared list, so it has to wait for another change to that list.
    // Opening a place without restoring leaves the list alone and needs no flag.
    if (restoring && owner.localPlacesBusy_) {
        endLocalPlaceNavigation(*placeRequest);
        setError(placesBusyText);
        return;
    }
    // Set before the task starts, so a second restore is refused by the check above from this
    // moment on.
    if (restoring)
        owner.setLocalPlacesBusy(true);
    QPointer<WorkspaceModel> self(this);
    QPointer<WorkspaceModel> shared(&owner);
    // Started on the root, so the shared flag is cleared even when this
    // workspace is gone before the task runs.
    startTask<bool>(
        &owner,
        [self, shared, chosen = std::move(chosen), placeRequest = std::move(placeRequest),
         restoring = std::move(restoring)]() -> QCoro::Task<bool> {
            std::exception_ptr failure;
            try {
                // The task may start after the workspace is gone. Throwing, and not returning,
                // leads to the cleanup at the end, where the shared flag is cleared.
                if (!self)
                    throw TervalaneError(TervalaneError::Case::cancelled);
                if (!self->isCurrentLocalPlaceNavigation(*placeRequest, true, true))
                    throw TervalaneError(TervalaneError::Case::cancelled);
                if (restoring) {
                    auto renew = onWorker(QCoreApplication::instance(), shared->storeCalls(),
                                          [store = shared->store_, place = *restoring, chosen] {
                                              return store->restoreLocalPlace(place, chosen);
                                          });
                    std::vector<SavedLocalPlace> places = co_await renew;
                    // The store has changed by now, so the root takes the new list even if this
                    // workspace has gone or moved on. Just the navigation is given up in that
                    // case.
                    if (shared) {
                        shared->setSavedLocalPlaces(std::move(places));
                        shared->setLocalPlacesReady(true);
                    }
                    if (!self || !self->isCurrentLocalPlaceNavigation(*placeRequest, true, true))
                        throw TervalaneError(TervalaneError::Case::cancelled);
                }
                auto navigation = self->navigateToLocalPlace(chosen, placeRequest);
                co_await std::move(navigation);
            } catch (...) {
                failure = std::current_exception();
            }
            if (self) {
                // A failure is shown if the window and session are still those of the request,
                // even if the folder has changed. The request is ended in either case.
                if (failure && self->isSameLocalPlaceSession(*placeRequest))
                    self->reportLocalPlaceFailure(failure);
                self->endLocalPlaceNavigation(*placeRequest);
            }
            // The catch above holds back failures until here, so the flag is cleared after a
            // success and after a failure alike.
            if (restoring && shared)
                shared->setLocalPlacesBusy(false);
            co_return !failure;
        });
}

} // namespace tervalane
