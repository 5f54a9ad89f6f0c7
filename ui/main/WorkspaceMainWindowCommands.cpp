#include "ui/main/WorkspaceMainWindowCommands.h"

#include "transport/TervalaneError.h"
#include "ui/main/DroppedLocalFolderError.h"

#include <QPointer>
#include <cerrno>
#include <sys/stat.h>

namespace tervalane {

namespace {

// Opens a dropped folder as the local root; a refusal is said unless the
// window closed meanwhile.
QCoro::Task<> openDroppedFolder(QPointer<WorkspaceModel> workspace, std::string folder) {
    try {
        co_await workspace->useLocalFolder(folder, true);
    } catch (const std::exception& error) {
        if (workspace && !workspace->closedWindow())
            workspace->setError(error.what());
    }
}

} // namespace

// TODO(lead): network and sleep monitoring starts here once it is built.
void WorkspaceMainWindowCommands::startMonitoring() {}

QCoro::Task<> WorkspaceMainWindowCommands::restoreQueue() {
    return workspace_.restoreQueue();
}

QCoro::Task<> WorkspaceMainWindowCommands::restoreFolderOnce() {
    return workspace_.restoreFolderOnce();
}

// TODO(lead): the download and upload commands call the workspace's own once
// they are built; until then both toolbar items stay disabled.
bool WorkspaceMainWindowCommands::canDownload() {
    return false;
}

void WorkspaceMainWindowCommands::enqueueDownloads() {}

bool WorkspaceMainWindowCommands::canBeginUpload() {
    return false;
}

void WorkspaceMainWindowCommands::beginUpload() {}

void WorkspaceMainWindowCommands::presentUpload() {}

bool WorkspaceMainWindowCommands::canChooseLocal() {
    return workspace_.canChooseLocal();
}

void WorkspaceMainWindowCommands::chooseLocalFolder() {
    workspace_.presentLocalFolderChooser(std::nullopt);
}

bool WorkspaceMainWindowCommands::receiveDrop(const std::vector<std::string>& paths, Pane pane) {
    if (workspace_.closedWindow())
        return false;
    if (!workspace_.quiescent() || workspace_.remoteBusy() || workspace_.localBusy() ||
        paths.empty())
        return false;
    // TODO(lead): drops on a pane with a folder are staged for copying or
    // uploading once drop staging is built.
    if (pane != Pane::local || workspace_.localDirectory())
        return false;
    if (paths.size() != 1 || !paths.front().starts_with('/')) {
        workspace_.setError(
            DroppedLocalFolderError(DroppedLocalFolderError::Case::notOneFolder).description());
        return false;
    }
    const std::string& folder = paths.front();
    // lstat: a link to a folder is not taken as the folder.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        workspace_.setError(DroppedLocalFolderError(DroppedLocalFolderError::Case::unreadable,
                                                    TervalaneError::localIO(errno).description())
                                .description());
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        workspace_.setError(
            DroppedLocalFolderError(DroppedLocalFolderError::Case::notAFolder).description());
        return false;
    }
    openDroppedFolder(&workspace_, folder);
    return true;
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

// TODO(lead): the running file operation's token comes from the workspace
// once file operations are built; until then the status bar shows none.
std::shared_ptr<CancellationToken> WorkspaceMainWindowCommands::fileOperationToken() {
    return nullptr;
}

std::shared_ptr<CancellationToken> WorkspaceMainWindowCommands::previewToken() {
    return workspace_.previewToken();
}

// TODO(lead): the edits window opens here once it is built.
void WorkspaceMainWindowCommands::openAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow kind) {
    if (openAuxiliary_)
        openAuxiliary_(workspace_, kind);
}

// TODO(lead): file operations are not built, so no pane takes file changes
// and the inspector's edit buttons stay disabled.
bool WorkspaceMainWindowCommands::canChangeFiles(Pane) {
    return false;
}

void WorkspaceMainWindowCommands::copyLocation(const FileRow& row, Pane pane) {
    workspace_.copyLocation(row, pane, false);
}

// TODO(lead): Preview starts the workspace's preview once the Preview window
// that shows it is built; editing comes with remote editing and file
// operations.
void WorkspaceMainWindowCommands::preview(const FileRow&, Pane) {}

void WorkspaceMainWindowCommands::editRemote(const FileRow&) {}

void WorkspaceMainWindowCommands::editPermissions(const std::vector<RemoteEntry>&) {}

} // namespace tervalane
