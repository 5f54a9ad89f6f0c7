#pragma once

#include "workspace/EditorPreferences.h"
#include "workspace/FileRow.h"
#include "workspace/WorkspaceModel.h"

#include <QString>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {
class FileTable;
} // namespace tervalane

namespace tervalane::app {

// Every command of the menu bar whose enabling depends on the application's
// state; the fixed items (Help, About, Quit, Connect…) are always enabled.
enum class Command : std::size_t {
    newWindow,
    newTab,
    open,
    preview,
    editInPreferred,
    editWith,
    newFolder,
    rename,
    moveTo,
    duplicate,
    getInfo,
    deleteSelection,
    copyPath,
    copyURL,
    find,
    toggleLocalBrowser,
    toggleTransfers,
    toggleInspector,
    columns,
    showHidden,
    refresh,
    focusLocal,
    focusRemote,
    back,
    forward,
    enclosingFolder,
    goToFolder,
    chooseLocalFolder,
    homeFolder,
    desktop,
    downloads,
    savedLocalPlaces,
    toggleLinkedBrowsing,
    disconnect,
    upload,
    download,
    compare,
    checkForUpdates,
    cancelActiveDownloads,
    cancelActiveUploads,
    cancelQueuedUploads,
    cancelQueuedDownloads,
    count,
};

// What the window of the focused workspace looks like now. The application
// reads it from the widgets; tests give their own.
struct WindowFacts {
    bool visible = false;
    bool key = false;
    bool attachedSheet = false;
    bool modalRunning = false;
    // The table that has the keyboard focus in the window, when it is a
    // file table whose inline rename is closed.
    FileTable* table = nullptr;
};

// The application's key window, as Find asks about it.
struct KeyWindowFacts {
    bool present = false;
    bool isSheet = false;
    bool attachedSheet = false;
    bool modalRunning = false;
};

// The kit's part: the update item and its enabling.
struct KitFacts {
    std::string channel;
    bool retailEnabled = false;
    bool checkingForUpdates = false;
};

// The frontmost window's search field.
struct SearchFacts {
    QString title;
    std::function<void()> focus;
};

struct CommandContext {
    explicit CommandContext(WorkspaceModel& root) : root(root) {}

    WorkspaceModel& root;
    // The workspace of the frontmost workspace window; none while another
    // window (settings, sites, …) is in front.
    WorkspaceModel* focused = nullptr;
    std::optional<SearchFacts> windowSearch;
    KitFacts kit;
    KeyWindowFacts keyWindow;
    std::function<WindowFacts(WorkspaceWindow&)> windowFacts;
};

struct CommandState {
    // The focused workspace while its window can take a command now.
    WorkspaceModel* browser = nullptr;
    // Window-level commands act here: the focused workspace, else the
    // root's last focused one, else the root.
    WorkspaceModel* target = nullptr;
    FileTable* fileTable = nullptr;
    // The selected rows of the focused pane that are shown, in display
    // order; empty without a focused table.
    std::vector<FileRow> selection;
    std::array<bool, static_cast<std::size_t>(Command::count)> enabled{};
    // The editor "Edit in" names; the item is offered only with one.
    std::optional<EditorApplication> preferredEditor;
    // The focused window's search title, else "Find…".
    QString findTitle;
    bool offersUpdates = false;
    bool appStoreChannel = false;

    bool can(Command command) const { return enabled[static_cast<std::size_t>(command)]; }
    void set(Command command, bool value) { enabled[static_cast<std::size_t>(command)] = value; }
};

// Every enabling test of the menu bar, read afresh from the context.
CommandState compute(const CommandContext& context);

// The facts a workspace's window gives of itself; a table whose inline
// rename is open counts as no table.
WindowFacts windowFactsOf(WorkspaceWindow& window);

// The focused workspace's window owner, which holds the settings that every
// window follows (hidden files): the transfer owner while alive, else itself.
WorkspaceModel& settingsOwner(WorkspaceModel& workspace);

} // namespace tervalane::app
