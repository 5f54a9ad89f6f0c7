/*
 * Refreshes the panes and takes them to a folder typed by the user. Opening the sheet records the
 * pane's state in a request, and the typed path is accepted only while that state still holds.
 * Remote paths and local ones inside the chosen root are listed directly; a local path outside the
 * root has to go through the system chooser. If a sheet is open, that choice is stored and
 * presented in a later turn after the sheet has closed, provided nothing has changed by then.
 */
#include "platform/FolderContainment.h"
#include "platform/ResolvedPath.h"
#include "platform/StandardizedPath.h"
#include "platform/qt/EventLoop.h"
#include "transport/TervalaneError.h"
#include "workspace/WorkspaceModel.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace tervalane {

namespace {

[[noreturn]] void cancelled() {
    throw TervalaneError(TervalaneError::Case::cancelled);
}

[[noreturn]] void refusedLocally() {
    throw TervalaneError(TervalaneError::Case::unsafeLocalItem);
}

// Looks for bytes 0 to 31 and 127. The cast matters where char is signed: the UTF-8 byte 0xC3
// would be -61 there, and accented names would be refused.
bool hasControlByte(std::string_view text) {
    for (const char byte : text)
        if (static_cast<unsigned char>(byte) < 32 || byte == 127)
            return true;
    return false;
}

} // namespace

void WorkspaceModel::refresh(Pane pane) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_)
        return;
    if (pane == Pane::remote) {
        // A remote refresh during a listing or a connection attempt is dropped, while a local one
        // is remembered in localRefreshPending_.
        if (!connection_ || remoteBusy_ || connectionAttempt_)
            return;
        requestRemote(remotePath_, *connection_, false, true, std::nullopt, nullptr);
        return;
    }
    if (!localDirectory_)
        return;
    if (localBusy_) {
        localRefreshPending_ = true;
        return;
    }
    // A folder outside the chosen root is not read again.
    if (!localRoot_ || !platform::isWithinFolder(*localDirectory_, *localRoot_))
        return;
    listLocal(*localDirectory_, true, std::nullopt, std::nullopt, {}, {});
}

bool WorkspaceModel::canRefreshFocusedPane() const {
    if (focusedPane_ == Pane::remote)
        return connection_ && !remoteBusy_;
    return localDirectory_ && !localBusy_;
}

void WorkspaceModel::setFolderRequest(std::optional<FolderRequest> request) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(folderRequest_, std::move(request));
}

void WorkspaceModel::beginGoToFolder(Pane pane) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_ || folderRequest_)
        return;
    // A choice still waiting from an earlier sheet is void once a new one is asked for.
    pendingLocalFolderChoice_.reset();
    std::optional<FolderRequest> request;
    if (pane == Pane::remote && connection_ && !remoteBusy_) {
        request.emplace();
        request->pane = Pane::remote;
        request->current = remotePath_.display();
        request->remotePath = remotePath_;
        request->endpoint = TransferRecord::Endpoint(*connection_);
    } else if (pane == Pane::local && localDirectory_ && !localBusy_) {
        request.emplace();
        request->pane = Pane::local;
        request->current = *localDirectory_;
        request->localDirectory = localDirectory_;
        request->localRoot = localRoot_;
    }
    // Also cleared when no sheet can open, so that a chooser already posted for an older request
    // no longer matches.
    latestFolderRequestID_ = request ? std::optional(request->id) : std::nullopt;
    setFolderRequest(std::move(request));
}

// The sheet's way in. The request must be the one now open and the pane must still be where it was
// when the sheet opened, since a relative path would otherwise start from another folder.
void WorkspaceModel::go(std::string_view text, const FolderRequest& request) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_ || !folderRequest_ || folderRequest_->id != request.id)
        cancelled();
    if (request.pane == Pane::remote) {
        if (!connection_ || !request.endpoint || !request.endpoint->matches(*connection_) ||
            request.remotePath != remotePath_)
            cancelled();
    } else if (localDirectory_ != request.localDirectory || localRoot_ != request.localRoot) {
        cancelled();
    }
    go(text, request.pane, request);
}

void WorkspaceModel::go(std::string_view text, Pane pane,
                        const std::optional<FolderRequest>& after) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_)
        cancelled();
    if (pane == Pane::remote) {
        if (!connection_ || remoteBusy_)
            cancelled();
        RemotePath target = remotePath_.resolving(text);
        // Already there, so nothing is listed and the focus stays where it was.
        if (target == remotePath_)
            return;
        setFocusedPane(Pane::remote);
        // The pane takes the focus, but no listing is requested while a connection attempt is
        // under way.
        if (connectionAttempt_)
            return;
        requestRemote(std::move(target), *connection_, false, true, Navigation::browse, nullptr);
        return;
    }

    if (!localRoot_ || !localDirectory_ || localBusy_ || text.empty() || hasControlByte(text))
        refusedLocally();
    // Taken as typed: no "~" expansion.
    const std::string target = platform::standardizedPath(
        text.starts_with('/') ? std::string(text) : *localDirectory_ + "/" + std::string(text));
    if (platform::isWithinFolder(target, *localRoot_)) {
        try {
            // A path that resolves to something else contains a link and is refused. If /root/a
            // links to /root/b, the target /root/a resolves to /root/b and fails here.
            if (platform::resolvedPath(target) != target)
                refusedLocally();
        } catch (const std::system_error& error) {
            throw TervalaneError::localIO(error.code().value());
        }
        struct stat status {};
        // lstat does not follow a link in the last component, so a link put there since the test
        // above fails as not a directory.
        if (::lstat(target.c_str(), &status) != 0)
            throw TervalaneError::localIO(errno);
        if (!S_ISDIR(status.st_mode))
            throw TervalaneError::localIO(ENOTDIR);
        // Compared only after the disk checks, so that a current folder deleted meanwhile gives an
        // error instead of seeming to work.
        if (target == *localDirectory_)
            return;
        setFocusedPane(pane);
        // Checked again as it is read: a link put in its place meanwhile
        // fails the listing instead of showing a folder outside the root.
        listLocal(target, true, Navigation::browse, localRoot_, {}, {});
        return;
    }

    // Outside the root, only the chooser can open the folder; the typed path is merely where it
    // starts.
    if (!canChooseLocal())
        cancelled();
    if (!after) {
        presentLocalFolderChooser(target);
        return;
    }
    // The chooser would open over the sheet; it waits until the sheet is gone.
    const WorkspaceWindow* window = workspaceWindow_.data();
    if (!window || !window->isVisible())
        cancelled();
    // The generations and the window are stored with the target so that finishGoToFolder can tell
    // whether anything has changed since.
    pendingLocalFolderChoice_ = PendingLocalFolderChoice{target, *after, localGeneration_,
                                                         sessionGeneration_, workspaceWindow_};
}

void WorkspaceModel::finishGoToFolder() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!pendingLocalFolderChoice_)
        return;
    // Taken out before posting, so a second call finds nothing and cannot open two choosers.
    PendingLocalFolderChoice choice = std::move(*pendingLocalFolderChoice_);
    pendingLocalFolderChoice_.reset();
    // In a later turn, once the sheet has finished closing; everything is
    // checked then. Dropped with the workspace.
    postTo(this, [this, choice = std::move(choice)] {
        // Any difference drops the choice silently: a newer request, another session or listing, a
        // different folder or root, or a window that was replaced or takes no commands.
        if (folderRequest_ || closedWindow_ || latestFolderRequestID_ != choice.request.id ||
            sessionGeneration_ != choice.sessionGeneration ||
            localGeneration_ != choice.generation ||
            localDirectory_ != choice.request.localDirectory ||
            localRoot_ != choice.request.localRoot || !canChooseLocal() || !choice.window ||
            choice.window != workspaceWindow_ || !windowTakesCommands())
            return;
        presentLocalFolderChooser(choice.target);
    });
}

} // namespace tervalane
