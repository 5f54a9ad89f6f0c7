#pragma once

#include "store/TransferQueueRecords.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tervalane {

class Connection;
class SiteStore;

// The store calls of the transfer queue coordinator, with the meaning of the
// SiteStore members of the same names. They block, so the coordinator calls
// them on a worker thread.
class TransferQueueStore {
public:
    virtual ~TransferQueueStore() = default;

    // The workspace's own store.
    static std::shared_ptr<TransferQueueStore> over(std::shared_ptr<SiteStore> store);

    virtual TransferQueueEntry admitQueueTransfer(const TransferQueueID& id,
                                                  const Connection& connection,
                                                  const std::optional<QueueResumeBinding>& binding,
                                                  bool running, bool explicitly) = 0;
    // Several transfers of one connection, in their order; the store does it
    // in one transaction, other stores one by one.
    virtual std::vector<TransferQueueEntry>
    admitQueueTransfers(const std::vector<TransferQueueID>& ids, const Connection& connection,
                        const std::optional<QueueResumeBinding>& binding, bool running,
                        bool explicitly);
    virtual TransferQueueSnapshot setQueueIntent(const std::vector<TransferQueueID>& ids,
                                                 TransferQueueIntent intent,
                                                 std::optional<bool> manuallyPaused,
                                                 const std::optional<std::string>& issue,
                                                 bool selectedOnly) = 0;
    virtual std::vector<TransferQueueEntry>
    reorderQueue(const std::vector<TransferQueueID>& ids,
                 const std::unordered_map<TransferQueueID, Uuid>& expected) = 0;
    virtual TransferQueueEntry setQueuePriority(const TransferQueueID& id,
                                                TransferQueuePriority priority,
                                                const Uuid& expected) = 0;
    virtual std::optional<TransferQueueEntry> queueEntry(const TransferQueueID& id) = 0;
};

} // namespace tervalane
