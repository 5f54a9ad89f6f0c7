#pragma once

#include "ui/main/MainWindowCommands.h"
#include "workspace/WorkspaceModel.h"

#include <functional>

namespace tervalane {

// The main window's commands carried out by its workspace. What the
// workspace cannot do yet answers no or does nothing (each marked).
class WorkspaceMainWindowCommands final : public MainWindowCommands {
public:
    explicit WorkspaceMainWindowCommands(WorkspaceModel& workspace) : workspace_(workspace) {}

    void startMonitoring() override;
    QCoro::Task<> restoreQueue() override;
    QCoro::Task<> restoreFolderOnce() override;
    bool canDownload() override;
    void enqueueDownloads() override;
    bool canBeginUpload() override;
    void beginUpload() override;
    void presentUpload() override;
    bool canChooseLocal() override;
    void chooseLocalFolder() override;
    // Dropped items go to the workspace's drop door, on the pane itself.
    bool receiveDrop(const std::vector<std::string>& paths, Pane pane) override;
    bool canNavigateDroppedLocalFolder(const std::string& path) override;
    bool navigateDroppedLocalFolder(const std::string& path) override;
    bool canNavigateDroppedRemoteFolder(const PromisedSelection& selection) override;
    bool navigateDroppedRemoteFolder(const PromisedSelection& selection) override;
    std::shared_ptr<CancellationToken> fileOperationToken() override;
    std::shared_ptr<CancellationToken> previewToken() override;
    void openAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow kind) override;
    bool canChangeFiles(Pane pane) override;
    void copyLocation(const FileRow& row, Pane pane) override;
    void preview(const FileRow& row, Pane pane) override;
    void editRemote(const FileRow& row, bool usingPreferredEditor) override;
    void editPermissions(const std::vector<RemoteEntry>& entries) override;
    void requestFileOperation(FileRequest request, Pane pane,
                              const std::optional<FileRow>& row) override;
    void showInFileManager(const std::string& path) override;

    // How the application opens an auxiliary window for a workspace; without
    // one those commands do nothing.
    using AuxiliaryWindowOpener =
        std::function<void(WorkspaceModel& workspace, WorkspaceModel::AuxiliaryWindow kind)>;
    void setAuxiliaryWindowOpener(AuxiliaryWindowOpener opener) {
        openAuxiliary_ = std::move(opener);
    }

private:
    WorkspaceModel& workspace_;
    AuxiliaryWindowOpener openAuxiliary_;
};

} // namespace tervalane
