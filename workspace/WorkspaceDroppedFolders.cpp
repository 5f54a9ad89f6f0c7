#include "platform/FolderContainment.h"
#include "platform/ResolvedPath.h"
#include "platform/StandardizedPath.h"
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "transport/TervalaneError.h"
#include "workspace/WorkspaceModel.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace tervalane {

namespace {

// The folder the selection's one entry names, when it is a folder row of a
// full listing and its path is a valid one.
std::optional<RemotePath> droppedFolderPath(const PromisedSelection& selection) {
    if (selection.entries.size() != 1)
        return std::nullopt;
    const RemoteEntry& entry = selection.entries.front();
    if (entry.kind() != EntryKind::directory || entry.namesOnly.value_or(false))
        return std::nullopt;
    try {
        return selection.remote.appending(entry.name());
    } catch (const TervalaneError&) {
        return std::nullopt;
    }
}

} // namespace

bool WorkspaceModel::canNavigateDroppedLocalFolder(const std::string& path) const {
    if (closedWindow_ || localBusy_ || !path.starts_with('/'))
        return false;
    if (localRoot_ && platform::isWithinFolder(platform::standardizedPath(path),
                                               platform::standardizedPath(*localRoot_)))
        return true;
    return canChooseLocal();
}

bool WorkspaceModel::navigateDroppedLocalFolder(const std::string& path) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Access to a dropped folder needs no starting here: there is no sandbox.
    if (!canNavigateDroppedLocalFolder(path))
        return false;
    // Standardized first: a trailing slash would make lstat follow a link.
    const std::string folder = platform::standardizedPath(path);
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        setError(TervalaneError::localIO(errno).description());
        return false;
    }
    // Also a link to a folder: the drop names the link.
    if (!S_ISDIR(status.st_mode))
        return false;
    if (localRoot_ && platform::isWithinFolder(folder, *localRoot_)) {
        try {
            if (platform::resolvedPath(folder) != folder)
                return false;
        } catch (const std::system_error&) {
            return false;
        }
        try {
            go(folder, Pane::local, std::nullopt);
        } catch (const TervalaneError& error) {
            setError(error.description());
            return false;
        }
        return true;
    }
    if (!canChooseLocal())
        return false;
    // The drop is the user's consent to the folder: it becomes the root
    // without asking.
    QPointer<WorkspaceModel> self(this);
    startTask<bool>(this, [self, folder]() -> QCoro::Task<bool> {
        if (!self || self->closedWindow_)
            co_return false;
        try {
            auto choice = self->useLocalFolder(folder, true);
            co_await std::move(choice);
        } catch (const std::exception& error) {
            // Said even for cancelled: the user dropped it and sees nothing happen.
            if (self && !self->closedWindow_)
                self->setError(error.what());
            co_return false;
        }
        co_return true;
    });
    return true;
}

bool WorkspaceModel::canNavigateDroppedRemoteFolder(const PromisedSelection& selection) const {
    return !closedWindow_ && !remoteBusy_ && connection_ &&
           TransferRecord::Endpoint(selection.connection).matches(*connection_) &&
           droppedFolderPath(selection);
}

bool WorkspaceModel::navigateDroppedRemoteFolder(const PromisedSelection& selection) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canNavigateDroppedRemoteFolder(selection))
        return false;
    std::optional<RemotePath> target = droppedFolderPath(selection);
    setFocusedPane(Pane::remote);
    if (*target == remotePath_ || connectionAttempt_)
        return true;
    requestRemote(std::move(*target), *connection_, false, true, Navigation::browse, nullptr);
    return true;
}

} // namespace tervalane
