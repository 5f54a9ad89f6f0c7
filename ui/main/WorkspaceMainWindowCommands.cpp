/*
 * Passes the main window's commands on to the workspace model, mostly one call each. The real
 * decisions sit in receiveDrop(), which checks the workspace's state, then the dropped paths, then
 * the file system before it starts openDroppedFolder(). Auxiliary windows go through an opener set
 * from outside, which editRemote() also reaches by way of a callback. The workspace is held by
 * reference and must outlive this object.
 */
#include "ui/main/WorkspaceMainWindowCommands.h"

#include "platform/qt/FileManagerReveal.h"
#include "transport/TervalaneError.h"
#include "ui/main/DroppedLocalFolderError.h"
#include "workspace/BrowserRequest.h"

#include <QPointer>
#include <cerrno>
#include <sys/stat.h>

namespace tervalane {

namespace {

// Opens a dropped folder as the local root; a refusal is said unless the
// window closed meanwhile.
QCoro::Task<> openDroppedFolder(QPointer<WorkspaceModel> workspace, std::string folder) {
    // Both parameters are taken by value, so they live in the coroutine's frame and last across
    // the suspension, after receiveDrop() has returned.
    try {
        co_await workspace->useLocalFolder(folder, true);
    } catch (const std::exception& error) {
        // The pointer reads null if the model was destroyed during the wait, so it is tested
        // before closedWindow() is called on it.
        if (workspace && !workspace->closedWindow())
            workspace->setError(error.what());
    }
}

} // namespace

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

// Refusals come in two kinds: a workspace or pane that cannot take the drop answers false without
// a message, while an unsuitable path also sets the error text. True means that opening has begun,
// not that it succeeded; a later failure is reported by the coroutine.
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
    // Exactly one absolute path passes. Two folders, or a relative path such as "sub/dir", give
    // the notOneFolder message; an empty list was already refused above without one.
    if (paths.size() != 1 || !paths.front().starts_with('/')) {
        workspace_.setError(
            DroppedLocalFolderError(DroppedLocalFolderError::Case::notOneFolder).description());
        return false;
    }
    const std::string& folder = paths.front();
    // lstat: a link to a folder is not taken as the folder.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        // errno is read within this expression, before setError() can run and overwrite it. A
        // folder removed since the drag began arrives here with ENOENT.
        workspace_.setError(DroppedLocalFolderError(DroppedLocalFolderError::Case::unreadable,
                                                    TervalaneError::localIO(errno).description())
                                .description());
        return false;
    }
    // A link's own mode is not that of a directory, so a link to a folder gets the same notAFolder
    // message as a plain file.
    if (!S_ISDIR(status.st_mode)) {
        workspace_.setError(
            DroppedLocalFolderError(DroppedLocalFolderError::Case::notAFolder).description());
        return false;
    }
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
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

std::shared_ptr<CancellationToken> WorkspaceMainWindowCommands::fileOperationToken() {
    return workspace_.fileOperationToken();
}

std::shared_ptr<CancellationToken> WorkspaceMainWindowCommands::previewToken() {
    return workspace_.previewToken();
}

void WorkspaceMainWindowCommands::openAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow kind) {
    // Calling an empty std::function would throw, so the opener is tested first.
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

// The callback captures this object by pointer, so it must still exist when the workspace calls
// back.
void WorkspaceMainWindowCommands::editRemote(const FileRow& row, bool usingPreferredEditor) {
    // The working copies are shown in the Remote Edits window on the way
    // to the editor.
    workspace_.editRemote(row, usingPreferredEditor,
                          [this] { openAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow::edits); });
}

void WorkspaceMainWindowCommands::editPermissions(const std::vector<RemoteEntry>& entries) {
    // The row argument stays empty because the targets travel in the entries, which may be
    // several.
    workspace_.request(BrowserCommand::permissions, Pane::remote, std::nullopt, entries);
}

void WorkspaceMainWindowCommands::requestFileOperation(FileRequest request, Pane pane,
                                                       const std::optional<FileRow>& row) {
    // A new folder has no source row, so any row passed in is ignored; move and duplicate hand it
    // on unchanged, even when empty. Without a default label, a compiler's switch warning can
    // point out a request added later.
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
