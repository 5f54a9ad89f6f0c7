#pragma once

#include "workspace/PromisedSelection.h"
#include "workspace/WorkspaceModel.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <string>
#include <vector>

namespace tervalane {

// The workspace members the main window calls that are still being built:
// monitoring, the queue and folder restores, the download and upload
// commands, local browsing, Go to Folder, dropped items, the file operation
// and preview tokens and the auxiliary windows. Each is one call site here, so connecting a member
// once it lands means calling the workspace's own from the stand-in's member of the same name
// (MainWindowCommands.cpp).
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

    // Local browsing and paths.
    virtual bool canChooseLocal() = 0;
    virtual void chooseLocalFolder() = 0;
    virtual void beginGoToFolder(Pane pane) = 0;
    // Opens a typed path in the pane; throws what refuses it.
    virtual void goTo(const std::string& path, Pane pane) = 0;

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

    // What a window gets until the members land: each check answers no,
    // each command does nothing, each restore ends at once.
    static MainWindowCommands& unavailable();
};

} // namespace tervalane
