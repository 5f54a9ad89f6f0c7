/*
 * Builds the strings that describe a remote edit: folder, server path, account and status. The
 * path and the account line reuse the folder text, so all three write a folder alike.
 */
#include "ui/remote-edits/RemoteEditTexts.h"

#include "workspace/WorkspaceModel.h"

namespace tervalane {

std::string remoteEditFolderText(const RemoteEdit& edit) {
    std::string text;
    for (const std::string& component : edit.parent())
        text += "/" + component;
    return text.empty() ? "/" : text;
}

std::string remoteEditServerPath(const RemoteEdit& edit) {
    std::string path = remoteEditFolderText(edit);
    // The root's text already is "/"; adding another would give "//index.html".
    if (!edit.parent().empty())
        path += "/";
    return path + edit.original().name();
}

std::string remoteEditAccountLine(const RemoteEdit& edit) {
    return edit.endpoint().username + "@" + edit.endpoint().host + " \u00b7 " +
           remoteEditFolderText(edit);
}

// A review wins over a problem when both are present.
std::string remoteEditStatusText(const WorkspaceModel& workspace, const RemoteEdit& edit) {
    const std::optional<RemoteEditPresentation> shown = workspace.presentation(edit);
    if (shown && shown->review)
        return shown->review->detail;
    if (shown && shown->problem)
        return *shown->problem;
    return "Checking working copy…";
}

} // namespace tervalane
