#include "ui/main/MainWindowCommands.h"

namespace tervalane {

namespace {

// TODO(lead): each member below is where the workspace's own member is
// called once it lands: startMonitoring (network monitoring), restoreQueue,
// restoreFolderOnce, canDownload/enqueueDownloads, canBeginUpload/
// beginUpload/presentUpload, local browsing (canChooseLocal,
// presentLocalFolderChooser, go(to:in:after:), beginGoToFolder), receiveDrop,
// the dropped-folder navigation, fileOperationToken, previewToken and
// prepareAuxiliaryWindow with its windows.
class Unavailable final : public MainWindowCommands {
public:
    void startMonitoring() override {}
    QCoro::Task<> restoreQueue() override { co_return; }
    QCoro::Task<> restoreFolderOnce() override { co_return; }
    bool canDownload() override { return false; }
    void enqueueDownloads() override {}
    bool canBeginUpload() override { return false; }
    void beginUpload() override {}
    void presentUpload() override {}
    bool canChooseLocal() override { return false; }
    void chooseLocalFolder() override {}
    void beginGoToFolder(Pane) override {}
    void goTo(const std::string&, Pane) override {}
    bool receiveDrop(const std::vector<std::string>&, Pane) override { return false; }
    bool canNavigateDroppedLocalFolder(const std::string&) override { return false; }
    bool navigateDroppedLocalFolder(const std::string&) override { return false; }
    bool canNavigateDroppedRemoteFolder(const PromisedSelection&) override { return false; }
    bool navigateDroppedRemoteFolder(const PromisedSelection&) override { return false; }
    std::shared_ptr<CancellationToken> fileOperationToken() override { return nullptr; }
    std::shared_ptr<CancellationToken> previewToken() override { return nullptr; }
    void openAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow) override {}
};

} // namespace

MainWindowCommands& MainWindowCommands::unavailable() {
    static Unavailable commands;
    return commands;
}

} // namespace tervalane
