/*
 * Moves a pane back or forward through its history, or up to the enclosing folder when the
 * direction is zero. navigate first asks canGo whether the move is possible, then picks the target
 * and hands it to requestRemote or listLocal together with the kind of navigation. The history
 * lists are only read here. finishBrowserFocus is a separate path: it settles the pending focus
 * request once the outcome is known.
 */
#include "platform/FolderContainment.h"
#include "platform/qt/EventLoop.h"
#include "workspace/WorkspaceModel.h"

namespace tervalane {

namespace {

// The folder holding a local folder; the root stays the root.
std::string enclosingFolder(const std::string& folder) {
    // "/a/b" gives "/a"; "/a" has its only slash at index 0 and gives "/", as does a text with no
    // slash.
    const std::size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

Navigation navigationFor(int direction) {
    if (direction < 0)
        return Navigation::back;
    return direction > 0 ? Navigation::forward : Navigation::browse;
}

} // namespace

bool WorkspaceModel::canGo(Pane pane, int direction) const {
    if (pane == Pane::remote) {
        if (remoteBusy_ || !connection_)
            return false;
        if (direction < 0)
            return !remoteBack_.empty();
        if (direction > 0)
            return !remoteForward_.empty();
        return !remotePath_.isRoot();
    }
    if (localBusy_)
        return false;
    if (direction < 0)
        return !localBack_.empty();
    if (direction > 0)
        return !localForward_.empty();
    // Offered with a folder and no root, where navigate then does nothing.
    return localDirectory_ && localDirectory_ != localRoot_;
}

void WorkspaceModel::navigate(Pane pane, int direction) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canGo(pane, direction))
        return;
    setFocusedPane(pane);
    const Navigation navigation = navigationFor(direction);
    if (pane == Pane::remote) {
        // The lists move only when the listing is accepted.
        if (!connection_ || connectionAttempt_)
            return;
        // canGo has already found the chosen list non-empty, which back() requires.
        RemotePath target = direction < 0   ? remoteBack_.back()
                            : direction > 0 ? remoteForward_.back()
                                            : remotePath_.parent();
        requestRemote(std::move(target), *connection_, false, true, navigation, nullptr);
        return;
    }
    if (!localDirectory_)
        return;
    std::string target = direction < 0   ? localBack_.back()
                         : direction > 0 ? localForward_.back()
                                         : enclosingFolder(*localDirectory_);
    // A history entry from before the root changed may lie outside it.
    if (closedWindow_ || !localRoot_ || !platform::isWithinFolder(target, *localRoot_))
        return;
    listLocal(std::move(target), true, navigation, std::nullopt, {}, {});
}

void WorkspaceModel::finishBrowserFocus(const Uuid& id, bool tookFocus) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // An answer to an earlier request must not clear the one now pending.
    if (!browserFocusRequest_ || browserFocusRequest_->id() != id)
        return;
    const Pane pane = browserFocusRequest_->pane();
    const WorkspaceWindow* window = browserFocusRequest_->window();
    // A request whose window is gone or is no longer this workspace's moves no focus, but it is
    // still cleared below.
    const bool ours = !closedWindow_ && window && window == workspaceWindow_.data();
    if (tookFocus && ours && focusedPane_ != pane)
        setFocusedPane(pane);
    setBrowserFocusRequest(nullptr);
}

} // namespace tervalane
