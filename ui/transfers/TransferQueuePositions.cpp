/*
 * Caches every queue entry's priority and order number in a map, which the first lookup after
 * queueChanged refills and later lookups reuse.
 */
#include "ui/transfers/TransferQueuePositions.h"

#include "workspace/WorkspaceModel.h"

#include <cstring>
#include <limits>

namespace tervalane {

std::size_t TransferQueuePositions::Hash::operator()(const TransferQueueID& id) const {
    std::uint64_t halves[2];
    // Copying avoids reading the octets through a pointer of another type; they must span at least
    // 16 bytes.
    std::memcpy(halves, id.id.octets().data(), sizeof halves);
    return std::size_t(halves[0] ^ (halves[1] * 0x9e3779b97f4a7c15ULL) ^
                       std::uint64_t(id.direction));
}

std::pair<TransferQueuePriority, std::int64_t>
TransferQueuePositions::position(const TransferQueueID& id) {
    if (stale_) {
        positions_.clear();
        for (const auto& [key, entry] : model_.transferQueue().entries())
            positions_.emplace(key, std::pair(model_.queuePriority(key), model_.queueOrder(key)));
        // Cleared only after the refill, so an exception midway makes the next lookup start over.
        stale_ = false;
    }
    const auto found = positions_.find(id);
    if (found == positions_.end())
        return {TransferQueuePriority::normal, std::numeric_limits<std::int64_t>::max()};
    return found->second;
}

} // namespace tervalane
