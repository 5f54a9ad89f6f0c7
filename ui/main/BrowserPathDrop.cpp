/*
 * Decides whether a drag may open a folder in a pane, and opens it on the drop.
 * BrowserPathDrag::of() copies what matters out of the Qt event, one of the two dropped...Folder()
 * functions picks out a single folder or nothing, and the window's commands have the last word.
 * The hover test and the drop run the same checks and differ only in the command they call.
 */
#include "ui/main/BrowserPathDrop.h"

#include "ui/browser/FileTable.h"
#include "ui/main/MainWindowCommands.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <sys/stat.h>

namespace tervalane {

BrowserPathDrag BrowserPathDrag::of(const QDropEvent& event) {
    BrowserPathDrag drag;
    if (auto* table = qobject_cast<FileTable*>(event.source())) {
        drag.fromBrowserTable = true;
        drag.dragSelection = table->dragSelection;
    }
    // URLs of other schemes are left out here, so a folder dragged together with a web link still
    // counts as one item.
    if (event.mimeData())
        for (const QUrl& url : event.mimeData()->urls())
            if (url.isLocalFile())
                drag.urls.push_back(url);
    drag.copyAllowed = (event.possibleActions() & Qt::CopyAction) != 0;
    return drag;
}

std::optional<std::string> droppedLocalFolder(const BrowserPathDrag& drag) {
    if (drag.fromBrowserTable && drag.dragSelection)
        return std::nullopt;
    if (drag.urls.size() != 1 || !drag.urls.front().isLocalFile())
        return std::nullopt;
    // The path's own bytes, as the file system knows them.
    const QByteArray path = QFile::encodeName(drag.urls.front().toLocalFile());
    struct stat status {};
    // lstat does not follow a final symbolic link, so a link to a folder is refused along with
    // files and paths that no longer exist.
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return path.toStdString();
}

std::optional<PromisedSelection> droppedRemoteFolder(const BrowserPathDrag& drag) {
    if (!drag.fromBrowserTable || !drag.dragSelection || drag.dragSelection->entries.size() != 1)
        return std::nullopt;
    const RemoteEntry& entry = drag.dragSelection->entries.front();
    // A row that does not say whether it is names only counts as a full one.
    if (entry.kind() != EntryKind::directory || entry.namesOnly.value_or(false))
        return std::nullopt;
    return drag.dragSelection;
}

bool pathDropAllowed(const BrowserPathDrag& drag, bool isLocal, MainWindowCommands& commands) {
    if (!drag.copyAllowed)
        return false;
    if (isLocal) {
        const auto folder = droppedLocalFolder(drag);
        return folder && commands.canNavigateDroppedLocalFolder(*folder);
    }
    const auto folder = droppedRemoteFolder(drag);
    return folder && commands.canNavigateDroppedRemoteFolder(*folder);
}

bool acceptPathDrop(const BrowserPathDrag& drag, bool isLocal, MainWindowCommands& commands) {
    if (!drag.copyAllowed)
        return false;
    if (isLocal) {
        const auto folder = droppedLocalFolder(drag);
        // The command's own result decides whether the drop is accepted, even if the hover test
        // had allowed it.
        return folder && commands.navigateDroppedLocalFolder(*folder);
    }
    const auto folder = droppedRemoteFolder(drag);
    return folder && commands.navigateDroppedRemoteFolder(*folder);
}

} // namespace tervalane
