#pragma once

#include <cstdint>
#include <string>

namespace tervalane {

class WorkspaceModel;

// The counts and the one-line summary of a workspace's transfer lists that
// the toolbar button and the popover read, worked out on demand.
struct TransferQueueCounts {
    std::int64_t active = 0;
    std::int64_t review = 0;
    // A download or upload preparation runs in the owner or one of its children.
    bool preparing = false;
    // The owner's.
    bool online = true;
    std::string summary;
};

TransferQueueCounts transferQueueCounts(const WorkspaceModel& model);

} // namespace tervalane
