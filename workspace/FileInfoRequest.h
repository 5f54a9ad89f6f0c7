#pragma once

#include "platform/Uuid.h"
#include "workspace/FileRow.h"

#include <optional>
#include <string>

namespace tervalane {

class WorkspaceWindow;

// What one Get Info panel shows: the row as it was when asked for.
struct FileInfoRequest {
    Uuid id = Uuid::random();
    FileRow row;
    // The session's host for a server row; none for a local row.
    std::optional<std::string> server;
    // "/" and the server path's components joined by "/", or the local path.
    std::string location;
};

// Shows Get Info panels; the window binding gives the workspace one.
class FileInfoPresenter {
public:
    virtual ~FileInfoPresenter() = default;
    // Attached to window, closing with it.
    virtual void show(const FileInfoRequest& request, WorkspaceWindow* window) = 0;
};

} // namespace tervalane
