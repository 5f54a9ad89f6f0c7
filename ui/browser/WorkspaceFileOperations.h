#pragma once

#include "ui/browser/BrowserFileOperations.h"

#include <QObject>

namespace tervalane {

// A table's file commands as its workspace answers them. Lives as a child of
// the workspace, so it lasts as long as any table that shows that workspace.
// Copy and paste go through the file clipboard.
class WorkspaceFileOperations final : public QObject, public BrowserFileOperations {
public:
    explicit WorkspaceFileOperations(WorkspaceModel& workspace);

    bool copy(const std::vector<FileRow>& rows, Pane pane) override;
    bool canPaste(Pane pane) override;
    bool paste(Pane pane) override;
    bool canDelete(const std::vector<FileRow>& rows, Pane pane) override;
    void requestDeletion(const std::vector<FileRow>& rows, Pane pane) override;
    void renameInline(const BrowserRename& rename, const std::string& newName) override;

private:
    WorkspaceModel& workspace_;
};

} // namespace tervalane
