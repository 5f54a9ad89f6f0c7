/*
 * Keeps the local and the remote pane on matching folders while linked browsing is on. Switching
 * it on records the folder shown on each side, with the endpoint, as a pair of roots; when one
 * pane has moved, followNavigation takes the path below that pane's root and opens the same path
 * below the other root. If the moved pane has left its root the link ends quietly, and if the
 * match cannot be opened it ends with a message. A target that is already shown starts no listing.
 */
#include "platform/FolderContainment.h"
#include "platform/ResolvedPath.h"
#include "platform/qt/EventLoop.h"
#include "transport/TervalaneError.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <sys/stat.h>
#include <system_error>

namespace tervalane {

namespace {

const char* const noMatchingFolderText =
    "Linked browsing stopped. The matching folder could not be opened.";
const char* const noMatchingLocalFolderText =
    "Linked browsing stopped. The matching local folder could not be opened.";
const char* const noMatchingServerFolderText =
    "Linked browsing stopped. The matching server folder could not be opened.";

// Rethrowing is how the type inside an exception pointer is found out. The pointer must not be
// null, so callers test it first.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TervalaneError& failure) {
        return failure.kind() == TervalaneError::Case::cancelled;
    } catch (...) {
        return false;
    }
}

// Reached without a link, there, and a folder.
bool isPlainFolder(const std::string& path) {
    // If /srv/link leads to /data, then /srv/link/a resolves to /data/a; the texts differ and the
    // path is refused. A path that cannot be resolved is refused as well.
    try {
        if (platform::resolvedPath(path) != path)
            return false;
    } catch (const std::system_error&) {
        return false;
    }
    // lstat does not follow a link in the last place, so one put there since the comparison above
    // is not taken for a folder.
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

void WorkspaceModel::toggleLinkedBrowsing() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (linkedRoots_) {
        stopLinkedBrowsing();
        return;
    }
    // Both roots are read from what the panes show now, so both must be settled. Otherwise the
    // call changes nothing.
    if (!localDirectory_ || !connection_ || localBusy_ || remoteBusy_)
        return;
    linkedRoots_ =
        LinkedRoots{*localDirectory_, remotePath_, TransferRecord::Endpoint(*connection_)};
    emit changed();
}

// The link is dropped before anything is announced, so whoever reacts already finds it off.
void WorkspaceModel::stopLinkedBrowsing(std::optional<std::string> message) {
    linkedRoots_.reset();
    if (message)
        setError(std::move(message));
    else
        emit changed();
}

// The argument names the pane that has moved; the other one is the follower.
void WorkspaceModel::followNavigation(Pane pane) {
    if (!linkedRoots_)
        return;
    // The link holds for one endpoint, as the same path on another server would be a different
    // folder.
    if (!connection_ || !linkedRoots_->endpoint.matches(*connection_) || !localDirectory_) {
        stopLinkedBrowsing();
        return;
    }
    const bool followerBusy = pane == Pane::remote ? localBusy_ : remoteBusy_;
    if (followerBusy) {
        stopLinkedBrowsing(noMatchingFolderText);
        return;
    }
    if (pane == Pane::remote)
        followRemote();
    else
        followLocal();
}

void WorkspaceModel::followRemote() {
    // This refers into linkedRoots_, which stopLinkedBrowsing() empties, so each stop below is
    // followed by a return.
    const LinkedRoots& roots = *linkedRoots_;
    const std::vector<std::string>& linked = roots.remote.components();
    const std::vector<std::string>& shown = remotePath_.components();
    // The length is tested first, since std::equal would otherwise read past the end of the
    // shorter list.
    if (shown.size() < linked.size() || !std::equal(linked.begin(), linked.end(), shown.begin())) {
        stopLinkedBrowsing();
        return;
    }
    // Server names hold neither "/" nor "." or "..", so each stays one folder.
    std::string target = roots.local;
    // With the linked roots /home/work and /srv, the remote folder /srv/a/b gives /home/work/a/b.
    // With / as the local root it gives /a/b, without a doubled slash.
    for (auto name = shown.begin() + static_cast<std::ptrdiff_t>(linked.size());
         name != shown.end(); ++name)
        target += (target == "/" ? "" : "/") + *name;
    if (target == *localDirectory_)
        return;
    if (!isPlainFolder(target)) {
        stopLinkedBrowsing(noMatchingFolderText);
        return;
    }
    // The local root may have been replaced since the link was made, so the target is held against
    // the present one and not against the linked folder.
    if (closedWindow_ || !localRoot_ || !platform::isWithinFolder(target, *localRoot_)) {
        stopLinkedBrowsing(noMatchingLocalFolderText);
        return;
    }
    // Checked here, and again on disk by the read against the root, so a
    // folder swapped for a link in between is not listed outside the root.
    QPointer<WorkspaceModel> self(this);
    // The second argument turns following off, so this listing does not send the server pane on in
    // turn.
    listLocal(target, false, Navigation::browse, localRoot_, {}, [self](std::exception_ptr error) {
        // An overtaken listing leaves linking on, as on the server side.
        if (self && error && !isCancellation(error))
            self->stopLinkedBrowsing(noMatchingLocalFolderText);
    });
}

void WorkspaceModel::followLocal() {
    const LinkedRoots& roots = *linkedRoots_;
    const std::string& shown = *localDirectory_;
    if (!platform::isWithinFolder(shown, roots.local)) {
        stopLinkedBrowsing();
        return;
    }
    std::vector<std::string> components = roots.remote.components();
    // With the linked root /home/work, the folder /home/work/a/b leaves /a/b. The slash at
    // position 0 adds no name, then a and b are added. With the root / the rest is a/b and gives
    // the same two names.
    std::string_view rest = std::string_view(shown).substr(roots.local.size());
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        if (slash != 0)
            components.emplace_back(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    // An optional lets the path be built inside the try block and used after it.
    std::optional<RemotePath> target;
    try {
        // A local name that is not a valid server name (not UTF-8, a control
        // character) has no match.
        target.emplace(std::move(components));
    } catch (const TervalaneError&) {
        stopLinkedBrowsing(noMatchingFolderText);
        return;
    }
    if (*target == remotePath_)
        return;
    if (connectionAttempt_) {
        stopLinkedBrowsing(noMatchingServerFolderText);
        return;
    }
    QPointer<WorkspaceModel> self(this);
    requestRemote(std::move(*target), *connection_, false, false, Navigation::browse,
                  [self](std::exception_ptr error) {
                      if (self && error)
                          self->stopLinkedBrowsing(noMatchingServerFolderText);
                  });
}

} // namespace tervalane
