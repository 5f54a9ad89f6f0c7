#include "workspace/WorkspaceModel.h"

#include <limits>

namespace tervalane {

TransferQueuePriority WorkspaceModel::queuePriority(const TransferQueueID& id) const {
    const auto& entries = transferQueue().entries();
    const auto found = entries.find(id);
    return found == entries.end() ? TransferQueuePriority::normal : found->second.priority;
}

std::int64_t WorkspaceModel::queueOrder(const TransferQueueID& id) const {
    const auto& entries = transferQueue().entries();
    const auto found = entries.find(id);
    return found == entries.end() ? std::numeric_limits<std::int64_t>::max() : found->second.order;
}

} // namespace tervalane
