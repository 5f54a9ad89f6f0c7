/*
 * Adapts the site store to the narrower interface that the queue coordinator calls from its worker
 * thread. The overrides pass their arguments on unchanged and return what the site store returned,
 * so refusals and errors are the site store's own. The base class supplies one body, a bulk
 * admission built on the single one, for implementations that have no bulk call. The adapter's
 * class is local to this file, so other code gets one through over().
 */
#include "transfer/TransferQueueStore.h"

#include "store/SiteStore.h"

namespace tervalane {

namespace {

class SiteTransferQueueStore final : public TransferQueueStore {
public:
    explicit SiteTransferQueueStore(std::shared_ptr<SiteStore> store) : store_(std::move(store)) {}

    TransferQueueEntry admitQueueTransfer(const TransferQueueID& id, const Connection& connection,
                                          const std::optional<QueueResumeBinding>& binding,
                                          bool running, bool explicitly) override {
        return store_->admitQueueTransfer(id, connection, binding, running, explicitly);
    }
    std::vector<TransferQueueEntry>
    admitQueueTransfers(const std::vector<TransferQueueID>& ids, const Connection& connection,
                        const std::optional<QueueResumeBinding>& binding, bool running,
                        bool explicitly) override {
        // Replaces the inherited loop so that the whole batch reaches the store as one call; with
        // the loop, a failure halfway would leave the earlier IDs admitted.
        return store_->admitQueueTransfers(ids, connection, binding, running, explicitly);
    }
    TransferQueueSnapshot setQueueIntent(const std::vector<TransferQueueID>& ids,
                                         TransferQueueIntent intent,
                                         std::optional<bool> manuallyPaused,
                                         const std::optional<std::string>& issue,
                                         bool selectedOnly) override {
        return store_->setQueueIntent(ids, intent, manuallyPaused, issue, selectedOnly);
    }
    std::vector<TransferQueueEntry>
    reorderQueue(const std::vector<TransferQueueID>& ids,
                 const std::unordered_map<TransferQueueID, Uuid>& expected) override {
        return store_->reorderQueue(ids, expected);
    }
    TransferQueueEntry setQueuePriority(const TransferQueueID& id, TransferQueuePriority priority,
                                        const Uuid& expected) override {
        return store_->setQueuePriority(id, priority, expected);
    }
    std::optional<TransferQueueEntry> queueEntry(const TransferQueueID& id) override {
        return store_->queueEntry(id);
    }

private:
    // Shared, so the site store lives at least as long as the adapter, even if its other owners
    // let go first.
    std::shared_ptr<SiteStore> store_;
};

} // namespace

// Stops at the first admission that throws: with three IDs and a failure on the second, the first
// stays admitted, the third is not tried and the caller gets the exception instead of a partial
// list. Empty ids give an empty result without a store call.
std::vector<TransferQueueEntry> TransferQueueStore::admitQueueTransfers(
    const std::vector<TransferQueueID>& ids, const Connection& connection,
    const std::optional<QueueResumeBinding>& binding, bool running, bool explicitly) {
    std::vector<TransferQueueEntry> admitted;
    for (const TransferQueueID& id : ids)
        admitted.push_back(admitQueueTransfer(id, connection, binding, running, explicitly));
    return admitted;
}

std::shared_ptr<TransferQueueStore> TransferQueueStore::over(std::shared_ptr<SiteStore> store) {
    return std::make_shared<SiteTransferQueueStore>(std::move(store));
}

} // namespace tervalane
