#include "ui/main/WorkspaceMainWindowCommands.h"

#include "platform/qt/FileManagerReveal.h"
#include "workspace/BrowserRequest.h"

#include <QPointer>

namespace tervalane {

void WorkspaceMainWindowCommands::startMonitoring() {
    workspace_.startMonitoring();
}

QCoro::Task<> WorkspaceMainWindowCommands::restoreQueue() {
    return workspace_.restoreQueue();
}

QCoro::Task<> WorkspaceMainWindowCommands::restoreFolderOnce() {
    return workspace_.restoreFolderOnce();
}

bool WorkspaceMainWindowCommands::canDownload() {
    return workspace_.canDownload();
}

void WorkspaceMainWindowCommands::enqueueDownloads() {
    workspace_.enqueueDownloads();
}

bool WorkspaceMainWindowCommands::canBeginUpload() {
    return workspace_.canBeginUpload();
}

void WorkspaceMainWindowCommands::beginUpload() {
    workspace_.beginUpload();
}

void WorkspaceMainWindowCommands::presentUpload() {
    workspace_.presentUpload();
}

bool WorkspaceMainWindowCommands::canChooseLocal() {
    return workspace_.canChooseLocal();
}

void WorkspaceMainWindowCommands::chooseLocalFolder() {
    workspace_.presentLocalFolderChooser(std::nullopt);
}

bool WorkspaceMainWindowCommands::receiveDrop(const std::vector<std::string>& paths, Pane pane) {
    return workspace_.receiveDrop(paths, {}, pane, std::nullopt);
}

bool WorkspaceMainWindowCommands::canNavigateDroppedLocalFolder(const std::string& path) {
    return workspace_.canNavigateDroppedLocalFolder(path);
}

bool WorkspaceMainWindowCommands::navigateDroppedLocalFolder(const std::string& path) {
    return workspace_.navigateDroppedLocalFolder(path);
}

bool WorkspaceMainWindowCommands::canNavigateDroppedRemoteFolder(
    const PromisedSelection& selection) {
    return workspace_.canNavigateDroppedRemoteFolder(selection);
}

bool WorkspaceMainWindowCommands::navigateDroppedRemoteFolder(const PromisedSelection& selection) {
    return workspace_.navigateDroppedRemoteFolder(selection);
}

std::shared_ptr<CancellationToken> WorkspaceMainWindowCommands::fileOperationToken() {
    // A paste staging server items is stopped from the status bar too.
    if (auto token = workspace_.fileOperationToken())
        return token;
    return workspace_.promiseToken();
}

std::shared_ptr<CancellationToken> WorkspaceMainWindowCommands::previewToken() {
    return workspace_.previewToken();
}

void WorkspaceMainWindowCommands::openAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow kind) {
    if (openAuxiliary_)
        openAuxiliary_(workspace_, kind);
}

bool WorkspaceMainWindowCommands::canChangeFiles(Pane pane) {
    return workspace_.canChangeFiles(pane);
}

void WorkspaceMainWindowCommands::copyLocation(const FileRow& row, Pane pane) {
    workspace_.copyLocation(row, pane, false);
}

void WorkspaceMainWindowCommands::preview(const FileRow& row, Pane pane) {
    workspace_.preview(row, pane);
}

void WorkspaceMainWindowCommands::editRemote(const FileRow& row, bool usingPreferredEditor) {
    // The working copies are shown in the Remote Edits window on the way
    // to the editor.
    workspace_.editRemote(row, usingPreferredEditor,
                          [this] { openAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow::edits); });
}

void WorkspaceMainWindowCommands::editPermissions(const std::vector<RemoteEntry>& entries) {
    workspace_.request(BrowserCommand::permissions, Pane::remote, std::nullopt, entries);
}

void WorkspaceMainWindowCommands::requestFileOperation(FileRequest request, Pane pane,
                                                       const std::optional<FileRow>& row) {
    switch (request) {
    case FileRequest::newFolder:
        workspace_.request(BrowserCommand::folder, pane, std::nullopt);
        break;
    case FileRequest::move:
        workspace_.request(BrowserCommand::move, pane, row);
        break;
    case FileRequest::duplicate:
        workspace_.request(BrowserCommand::duplicate, pane, row);
        break;
    }
}

void WorkspaceMainWindowCommands::showInFileManager(const std::string& path) {
    platform::showInFileManager(path);
}

} // namespace tervalane
