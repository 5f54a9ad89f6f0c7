/*
 * Forwards a file table's commands to the parts that carry them out: copy and paste go to
 * FileClipboard along with the workspace, deletion and inline renames to the workspace itself. No
 * state is kept beyond the workspace reference, so an answer such as canPaste is worked out afresh
 * at each call.
 */
#include "ui/browser/WorkspaceFileOperations.h"

#include "ui/browser/FileClipboard.h"
#include "workspace/BrowserRequest.h"

namespace tervalane {

// QObject's destructor deletes its children after the WorkspaceModel part is gone, so a destructor
// added here must not use workspace_.
WorkspaceFileOperations::WorkspaceFileOperations(WorkspaceModel& workspace)
    : QObject(&workspace), workspace_(workspace) {}

bool WorkspaceFileOperations::copy(const std::vector<FileRow>& rows, Pane pane) {
    return FileClipboard::copy(rows, pane, workspace_);
}

bool WorkspaceFileOperations::canPaste(Pane pane) {
    return FileClipboard::canPaste(pane, workspace_);
}

bool WorkspaceFileOperations::paste(Pane pane) {
    return FileClipboard::paste(pane, workspace_);
}

bool WorkspaceFileOperations::canDelete(const std::vector<FileRow>& rows, Pane pane) {
    return workspace_.canDelete(rows, pane);
}

void WorkspaceFileOperations::requestDeletion(const std::vector<FileRow>& rows, Pane pane) {
    workspace_.requestDeletion(rows, pane);
}

void WorkspaceFileOperations::renameInline(const BrowserRename& rename,
                                           const std::string& newName) {
    // Pane, row, directory and connection are those held by the BrowserRename, not the workspace's
    // present ones. Both item lists stay empty because a rename concerns one row.
    workspace_.renameInline(BrowserRequest{.id = rename.id,
                                           .kind = BrowserCommand::rename,
                                           .pane = rename.pane,
                                           .row = rename.row,
                                           .permissionItems = {},
                                           .directory = rename.directory,
                                           .remote = rename.remote,
                                           .connection = rename.connection,
                                           .deletionItems = {}},
                            newName);
}

} // namespace tervalane
