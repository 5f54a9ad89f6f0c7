#pragma once

#include "workspace/PromisedSelection.h"
#include "workspace/WorkspaceModel.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {

// What the main window asks of its workspace through one seam: the start-up
// steps, the download and upload commands, choosing the local folder, drops,
// the status bar's operations and the auxiliary windows. The window's own
// implementation is WorkspaceMainWindowCommands; tests record the calls.
class MainWindowCommands {
public:
    using Pane = WorkspaceModel::Pane;

    virtual ~MainWindowCommands() = default;

    // Start-up.
    virtual void startMonitoring() = 0;
    virtual QCoro::Task<> restoreQueue() = 0;
    virtual QCoro::Task<> restoreFolderOnce() = 0;

    // Toolbar commands.
    virtual bool canDownload() = 0;
    virtual void enqueueDownloads() = 0;
    virtual bool canBeginUpload() = 0;
    virtual void beginUpload() = 0;
    // The upload of items dropped on a table.
    virtual void presentUpload() = 0;

    // Local browsing.
    virtual bool canChooseLocal() = 0;
    virtual void chooseLocalFolder() = 0;

    // Drops: files for a pane (folder dropped on an empty local pane), and
    // folders dropped on a path control.
    virtual bool receiveDrop(const std::vector<std::string>& paths, Pane pane) = 0;
    virtual bool canNavigateDroppedLocalFolder(const std::string& path) = 0;
    virtual bool navigateDroppedLocalFolder(const std::string& path) = 0;
    virtual bool canNavigateDroppedRemoteFolder(const PromisedSelection& selection) = 0;
    virtual bool navigateDroppedRemoteFolder(const PromisedSelection& selection) = 0;

    // The status bar's operations: the running file operation's token and
    // the preview download's; none while nothing runs.
    virtual std::shared_ptr<CancellationToken> fileOperationToken() = 0;
    virtual std::shared_ptr<CancellationToken> previewToken() = 0;

    // The windows "sites" and "edits", recorded for this workspace and opened.
    virtual void openAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow kind) = 0;

    // The inspector's buttons: whether file commands may run in a pane now;
    // copying a row's path, previewing it, editing a server file with a
    // chosen editor, and changing the permissions of server entries.
    virtual bool canChangeFiles(Pane pane) = 0;
    virtual void copyLocation(const FileRow& row, Pane pane) = 0;
    virtual void preview(const FileRow& row, Pane pane) = 0;
    // With the preferred editor, or with one the user picks.
    virtual void editRemote(const FileRow& row, bool usingPreferredEditor) = 0;
    virtual void editPermissions(const std::vector<RemoteEntry>& entries) = 0;

    // The context menu's file commands: a new folder in the pane's folder,
    // or moving or duplicating one row, each after the user's answers.
    enum class FileRequest { newFolder, move, duplicate };
    virtual void requestFileOperation(FileRequest request, Pane pane,
                                      const std::optional<FileRow>& row) = 0;
    // Shows a local item selected in the desktop's file manager.
    virtual void showInFileManager(const std::string& path) = 0;
};

} // namespace tervalane
