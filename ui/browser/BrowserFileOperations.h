#pragma once

#include "platform/Uuid.h"
#include "transport/Connection.h"
#include "transport/RemotePath.h"
#include "workspace/FileRow.h"
#include "workspace/WorkspaceModel.h"

#include <optional>
#include <string>
#include <vector>

namespace tervalane {

// An inline rename as the table hands it over: the row as it was when
// editing began, and the folder and session it was listed in, so the
// workspace can tell whether the item changed meanwhile.
struct BrowserRename {
    Uuid id = Uuid::random();
    WorkspaceModel::Pane pane = WorkspaceModel::Pane::local;
    FileRow row;
    std::optional<std::string> directory;
    RemotePath remote;
    std::optional<Connection> connection;
};

// What a browser table asks of the workspace's file commands and clipboard:
// copying, pasting, deleting and renaming rows. The table only decides when to
// ask and with which rows; the answers and the work are the workspace's.
// Opening and previewing go to the workspace's own row commands.
class BrowserFileOperations {
public:
    using Pane = WorkspaceModel::Pane;

    virtual ~BrowserFileOperations() = default;

    // True when something was put on the clipboard.
    virtual bool copy(const std::vector<FileRow>& rows, Pane pane) = 0;
    virtual bool canPaste(Pane pane) = 0;
    // True when the paste was taken.
    virtual bool paste(Pane pane) = 0;
    // Also the condition for an inline rename.
    virtual bool canDelete(const std::vector<FileRow>& rows, Pane pane) = 0;
    // Opens the confirmation; nothing is removed without it.
    virtual void requestDeletion(const std::vector<FileRow>& rows, Pane pane) = 0;
    virtual void renameInline(const BrowserRename& rename, const std::string& newName) = 0;

    // Until the workspace's file operations and row clipboard are built: every
    // check answers no and every command does nothing.
    static BrowserFileOperations& unavailable();
};

} // namespace tervalane
