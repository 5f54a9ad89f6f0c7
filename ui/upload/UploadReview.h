#pragma once

#include "store/TransferRecord.h"
#include "transport/RemotePath.h"
#include "workspace/FileRow.h"
#include "workspace/FinderDrop.h"

#include <optional>
#include <string>
#include <vector>

namespace tervalane {

class WorkspaceModel;

// What the upload review sheet was opened for: the session, the server
// folder, the local folder and selection, or the pending drop. Upload acts
// only while it still describes the workspace.
struct UploadReview {
    TransferRecord::Endpoint endpoint;
    // The drop's folder when a drop is pending, else the current one.
    RemotePath parent;
    std::optional<std::string> localDirectory;
    std::optional<std::string> localRoot;
    // The selected local rows, unfiltered, in listed order.
    std::vector<FileRow> rows;
    std::optional<FinderDrop> drop;

    // None without an active session.
    static std::optional<UploadReview> capture(const WorkspaceModel& workspace);
    bool matches(const WorkspaceModel& workspace) const;
    // The drop's items, else the captured rows.
    std::size_t itemCount() const;
};

} // namespace tervalane
