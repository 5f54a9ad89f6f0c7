#pragma once

#include "store/TransferQueueRecords.h"
#include "transfer/DownloadJob.h"
#include "transfer/TransferQueueCoordinator.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tervalane {

// The dispatcher's queued download rows, grouped by site and server, each
// group best first (higher priority, then queue order, then ID text): a pump
// weighs the first startable row of each group instead of every row of a
// long queue. Rows are held by their place in the list, so it is built again
// whenever the rows or the queue's order change, except for the dispatcher's
// own edits of the rows it started, which it passes over.
class QueuedDownloadIndex {
public:
    struct Row {
        std::size_t index;
        TransferQueuePriority priority;
        std::int64_t order;
    };
    struct Group {
        std::string site;
        std::string host;
        std::vector<Row> rows;
        // The rows before this one have left the queued state.
        std::size_t first = 0;
    };

    void invalidate() { valid_ = false; }
    bool current(std::uint64_t orderChanges) const {
        return valid_ && orderChanges == orderChanges_;
    }
    // Every queued row with a connection, ordered by its entry's priority
    // and place (normal and last without one).
    void build(const std::vector<DownloadJob>& jobs,
               const TransferQueueCoordinator::Entries& entries, std::uint64_t orderChanges);
    std::vector<Group>& groups() { return groups_; }

private:
    std::vector<Group> groups_;
    bool valid_ = false;
    std::uint64_t orderChanges_ = 0;
};

} // namespace tervalane
