#pragma once

#include "workspace/PromisedSelection.h"

#include <QUrl>
#include <optional>
#include <string>
#include <vector>

class QDropEvent;

namespace tervalane {

class MainWindowCommands;

// What the path control sees of a drag, so its rules hold without a real one.
struct BrowserPathDrag {
    // The drag comes from one of our browser tables.
    bool fromBrowserTable = false;
    // That table's remote rows, when it drags remote rows.
    std::optional<PromisedSelection> dragSelection;
    // The file URLs on the drag.
    std::vector<QUrl> urls;
    // The source allows a copy; anything else could let it delete the item.
    bool copyAllowed = false;

    static BrowserPathDrag of(const QDropEvent& event);
};

// One folder of this computer: exactly one file URL of a directory that is
// not a symbolic link, and never rows of a server.
std::optional<std::string> droppedLocalFolder(const BrowserPathDrag& drag);
// One folder row of a server listing that is more than names.
std::optional<PromisedSelection> droppedRemoteFolder(const BrowserPathDrag& drag);

// Whether a drop on an enabled control may be taken, and taking it.
bool pathDropAllowed(const BrowserPathDrag& drag, bool isLocal, MainWindowCommands& commands);
bool acceptPathDrop(const BrowserPathDrag& drag, bool isLocal, MainWindowCommands& commands);

} // namespace tervalane
