#pragma once

#include "remote-edit/RemoteEdit.h"

#include <string>

namespace tervalane {

class WorkspaceModel;

// "/" and the server folder's names joined with "/"; "/" for the root.
std::string remoteEditFolderText(const RemoteEdit& edit);
// The folder and the file's name: "/www/index.html", "/index.html".
std::string remoteEditServerPath(const RemoteEdit& edit);
// "ada@files.example.com · /www": the account and the folder, not the file.
std::string remoteEditAccountLine(const RemoteEdit& edit);
// The review's detail, else why the copy could not be reviewed, else that
// it is still being checked.
std::string remoteEditStatusText(const WorkspaceModel& workspace, const RemoteEdit& edit);

} // namespace tervalane
