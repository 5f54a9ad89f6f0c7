#include "ui/browser/WorkspaceFileOperations.h"

namespace tervalane {

WorkspaceFileOperations::WorkspaceFileOperations(WorkspaceModel& workspace)
    : QObject(&workspace), workspace_(workspace) {}

bool WorkspaceFileOperations::copy(const std::vector<FileRow>&, Pane) {
    return false;
}

bool WorkspaceFileOperations::canPaste(Pane) {
    return false;
}

bool WorkspaceFileOperations::paste(Pane) {
    return false;
}

bool WorkspaceFileOperations::canDelete(const std::vector<FileRow>& rows, Pane pane) {
    return workspace_.canDelete(rows, pane);
}

void WorkspaceFileOperations::requestDeletion(const std::vector<FileRow>& rows, Pane pane) {
    workspace_.requestDeletion(rows, pane);
}

// TODO(lead): the workspace's renameInline takes over once applying file
// operations is built.
void WorkspaceFileOperations::renameInline(const BrowserRename&, const std::string&) {}

} // namespace tervalane
