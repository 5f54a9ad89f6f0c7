#pragma once

#include "store/TransferQueueRecords.h"

#include <cstdint>
#include <unordered_map>
#include <utility>

namespace tervalane {

class WorkspaceModel;

// The queue priority and order number of every transfer in a workspace's
// queue, as queuePriority and queueOrder give them, read again only after
// the queue changed: the list's ordering test looks them up for every
// waiting row of every rebuild.
class TransferQueuePositions {
public:
    explicit TransferQueuePositions(const WorkspaceModel& model) : model_(model) {}

    // The next lookup reads the queue again.
    void queueChanged() { stale_ = true; }
    // Normal and the largest 64-bit value for a transfer not in the queue.
    std::pair<TransferQueuePriority, std::int64_t> position(const TransferQueueID& id);

private:
    // The queue's own hash formats the identity's text; this one reads its octets.
    struct Hash {
        std::size_t operator()(const TransferQueueID& id) const;
    };

    const WorkspaceModel& model_;
    bool stale_ = true;
    std::unordered_map<TransferQueueID, std::pair<TransferQueuePriority, std::int64_t>, Hash>
        positions_;
};

} // namespace tervalane
