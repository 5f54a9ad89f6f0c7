/*
 * Decides whether a row of either pane can be opened, opens it, shows its details and copies its
 * location. The entry points first check that the row is still among those its pane shows, so a
 * row held by a caller after the listing changed does nothing. Remote rows are turned into server
 * paths from the pane's current folder, while local rows carry their own path. Before a local row
 * is opened, its path is checked again against the granted root and its recorded identity against
 * the disk.
 */
#include "platform/DefaultApplicationOpener.h"
#include "platform/FolderContainment.h"
#include "platform/ResolvedPath.h"
#include "platform/StandardizedPath.h"
#include "platform/Unicode.h"
#include "platform/qt/EventLoop.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <sys/stat.h>
#include <system_error>

// Open, Get Info and Copy Path / Copy Address on one row of a pane.

namespace tervalane {

namespace {

const char* const changedItemText =
    "This item has changed. Refresh the folder and select it again.";
const char* const unopenedFileText = "The selected file could not be opened.";

bool isLocalItemKind(EntryKind kind) {
    return kind == EntryKind::file || kind == EntryKind::directory;
}

// The server path of a row in folder; none for a name that is not one valid
// component.
std::optional<RemotePath> serverPath(const RemotePath& folder, const FileRow& row) {
    // A name the path refuses is reported by throwing; as an empty result it lets the callers
    // simply leave the row alone.
    try {
        return folder.appending(row.name());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Puts a slash before each component, so "var" and "www" give "/var/www". The root has no
// components and would come out empty, hence the single slash.
std::string pathText(const RemotePath& path) {
    std::string text;
    for (const std::string& component : path.components())
        text += "/" + component;
    return text.empty() ? "/" : text;
}

// A names-only listing cannot tell a folder from a file, so an unknown entry
// there may be opened as a folder.
bool opensAsFolder(const FileRow& row, WorkspaceModel::Pane pane) {
    if (row.kind() == EntryKind::directory)
        return true;
    // A listing that does not say whether it holds names only counts as a full one, so its unknown
    // entries stay closed.
    return pane == WorkspaceModel::Pane::remote && row.kind() == EntryKind::unknown &&
           row.remoteEntry && row.remoteEntry->namesOnly.value_or(false);
}

} // namespace

bool WorkspaceModel::isShown(const FileRow& row, Pane pane) {
    // What counts as the same row is decided by FileRow's equality, not by comparing ids here.
    const std::vector<FileRow>& shown = rows(pane);
    return std::find(shown.begin(), shown.end(), row) != shown.end();
}

bool WorkspaceModel::canOpen(const FileRow& row, Pane pane) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!isShown(row, pane))
        return false;
    // Path and identity are required up front because authorizedLocalItem refuses a row that lacks
    // either.
    if (pane == Pane::local)
        return !localBusy_ && localDirectory_ && row.localURL && row.identity &&
               isLocalItemKind(row.kind());
    if (remoteBusy_ || !connection_)
        return false;
    switch (row.kind()) {
    case EntryKind::directory:
        return true;
    case EntryKind::file:
        return canDownload({row});
    case EntryKind::unknown:
        return opensAsFolder(row, pane);
    case EntryKind::symbolicLink:
        return false;
    }
    // Reached only by a kind outside the cases above; without a default label the compiler can
    // warn when a new kind is added.
    return false;
}

void WorkspaceModel::open(const FileRow& row, Pane pane) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canOpen(row, pane))
        return;
    // Focus moves only for a row that can be opened; a refused one leaves it where it was.
    setFocusedPane(pane);
    if (pane == Pane::remote && row.kind() == EntryKind::file) {
        enqueueDownloads({row});
        return;
    }
    if (pane == Pane::local && row.kind() == EntryKind::file) {
        const std::optional<std::string> item = authorizedLocalItem(row);
        // An empty item means the row was refused, and authorizedLocalItem has then set its own
        // message where it has one. This text is only for a failure of the opener.
        if (item && !platform::openWithDefaultApplication(*item))
            setError(unopenedFileText);
        return;
    }
    if (!opensAsFolder(row, pane))
        return;
    if (pane == Pane::remote) {
        // canOpen tested both already, but setFocusedPane has run since and connection_ is
        // dereferenced below.
        if (remoteBusy_ || !connection_)
            return;
        std::optional<RemotePath> path = serverPath(remotePath_, row);
        // While a connection attempt is pending, no listing is started on the current connection.
        if (!path || connectionAttempt_)
            return;
        requestRemote(std::move(*path), *connection_, false, true, Navigation::browse, {});
        return;
    }
    const std::optional<std::string> folder = authorizedLocalItem(row);
    // closedWindow_ is not covered by canOpen, so a closed window is stopped here, before a
    // listing starts.
    if (!folder || !localDirectory_ || localBusy_ || closedWindow_ || !localRoot_ ||
        !platform::isWithinFolder(platform::standardizedPath(*folder),
                                  platform::standardizedPath(*localRoot_)))
        return;
    listLocal(*folder, true, Navigation::browse, std::nullopt, {}, {});
}

// Returns the row's path only if it is absolute, lies inside the granted root, passes through no
// link and still names the item that was listed. Text checks come first and disk lookups last.
// Only a failed identity check sets an error; the other refusals are silent.
std::optional<std::string> WorkspaceModel::authorizedLocalItem(const FileRow& row) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!localRoot_ || !row.localURL || !isLocalItemKind(row.kind()))
        return std::nullopt;
    const std::string& path = *row.localURL;
    if (!path.starts_with('/'))
        return std::nullopt;
    const std::string standardized = platform::standardizedPath(path);
    // Both sides are standardized, so the two paths are compared in the same form.
    if (!platform::isWithinFolder(standardized, platform::standardizedPath(*localRoot_)))
        return std::nullopt;
    // A link anywhere on the path could lead outside what was granted.
    try {
        // With a link among the components the resolved path differs from the standardized one. A
        // lookup that throws counts as a refusal, and a missing identity is caught here because it
        // is dereferenced below.
        if (platform::resolvedPath(path) != standardized || !row.identity)
            return std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    struct stat status {};
    // lstat looks at the item itself, so a link put in its place is not followed to its target. An
    // item deleted since the listing fails the call and gets the same message as a replaced one.
    if (::lstat(path.c_str(), &status) == 0 && FileIdentity::of(status) == *row.identity)
        return row.localURL;
    setError(changedItemText);
    return std::nullopt;
}

void WorkspaceModel::showInfo(const FileRow& row, Pane pane) {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceWindow* window = workspaceWindow();
    if (closedWindow_ || !window || !window->isVisible() || !isShown(row, pane))
        return;
    FileInfoRequest request{Uuid::random(), row, std::nullopt, {}};
    if (pane == Pane::local) {
        if (!row.localURL)
            return;
        request.location = *row.localURL;
    } else {
        if (!connection_)
            return;
        const std::optional<RemotePath> path = serverPath(remotePath_, row);
        if (!path)
            return;
        request.server = connection_->host();
        request.location = pathText(*path);
    }
    // A window's own presenter wins over the root's; with neither, nothing is shown.
    FileInfoPresenter* presenter =
        fileInfoPresenter_ ? fileInfoPresenter_.get() : root().fileInfoPresenter_.get();
    if (presenter)
        presenter->show(request, window);
}

// With address set, a remote row gives the connection's address for it instead of the plain path;
// a local row has no address and copies nothing. The clipboard is touched only at the end, so
// every early return leaves its content as it was.
void WorkspaceModel::copyLocation(const FileRow& row, Pane pane, bool address) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!isShown(row, pane))
        return;
    std::string text;
    if (pane == Pane::remote) {
        if (!connection_)
            return;
        const std::optional<RemotePath> path = serverPath(remotePath_, row);
        if (!path)
            return;
        if (address) {
            try {
                text = connection_->addressForClipboard(*path, row.kind() == EntryKind::directory);
            } catch (const std::exception&) {
                // A name the site's filename encoding cannot carry.
                return;
            }
        } else {
            text = pathText(*path);
        }
    } else {
        // A path that is not UTF-8 has no text to copy.
        if (address || !row.localURL || !unicode::isValidUtf8(*row.localURL))
            return;
        text = *row.localURL;
    }
    TextClipboard* clipboard = textClipboard_ ? textClipboard_.get() : root().textClipboard_.get();
    if (clipboard)
        clipboard->setText(text);
}

} // namespace tervalane
