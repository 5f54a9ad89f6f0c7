/*
 * Stands between a test and a real queue store to record, hold up or fail calls. Each override
 * goes through enter(), which logs the call, waits at the gate and takes a pending failure if
 * there is one, and then forwards its arguments unchanged. A call that is made to fail never
 * reaches the real store, so nothing is stored by it.
 */
#pragma once

#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "testing/WorkerGate.h"
#include "transfer/TransferQueueStore.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tervalane::testing {

// The workspace's real queue store calls, each passing gate first (so a test
// can hold one) and failing instead when failNext() asked for it. Logs the
// calls as "admit " or "intent " and the first queue ID text.
class HeldQueueStore final : public TransferQueueStore {
public:
    explicit HeldQueueStore(std::shared_ptr<SiteStore> store)
        : real_(TransferQueueStore::over(std::move(store))) {}

    WorkerGate gate;

    // Requests add up: two of them make the next two calls fail, one each.
    void failNext() {
        std::lock_guard lock(mutex_);
        ++failures_;
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    TransferQueueEntry admitQueueTransfer(const TransferQueueID& id, const Connection& connection,
                                          const std::optional<QueueResumeBinding>& binding,
                                          bool running, bool explicitly) override {
        enter("admit " + id.rawValue());
        return real_->admitQueueTransfer(id, connection, binding, running, explicitly);
    }
    TransferQueueSnapshot setQueueIntent(const std::vector<TransferQueueID>& ids,
                                         TransferQueueIntent intent,
                                         std::optional<bool> manuallyPaused,
                                         const std::optional<std::string>& issue,
                                         bool selectedOnly) override {
        // front() on an empty list is undefined, so a call without ids is logged as "intent "
        // alone.
        enter("intent " + (ids.empty() ? std::string() : ids.front().rawValue()));
        return real_->setQueueIntent(ids, intent, manuallyPaused, issue, selectedOnly);
    }
    std::vector<TransferQueueEntry>
    reorderQueue(const std::vector<TransferQueueID>& ids,
                 const std::unordered_map<TransferQueueID, Uuid>& expected) override {
        enter("reorder");
        return real_->reorderQueue(ids, expected);
    }
    TransferQueueEntry setQueuePriority(const TransferQueueID& id, TransferQueuePriority priority,
                                        const Uuid& expected) override {
        enter("priority");
        return real_->setQueuePriority(id, priority, expected);
    }
    std::optional<TransferQueueEntry> queueEntry(const TransferQueueID& id) override {
        enter("read " + id.rawValue());
        return real_->queueEntry(id);
    }

private:
    void enter(std::string call) {
        {
            // Logged before the gate, so a test can see a call that is being held. The lock ends
            // with this block: kept through gate.pass(), it would block calls() and failNext()
            // until the gate opens.
            std::lock_guard lock(mutex_);
            calls_.push_back(std::move(call));
        }
        gate.pass();
        std::lock_guard lock(mutex_);
        // Checked after the gate, so a failure asked for while a call is held can strike that
        // call.
        if (failures_ > 0) {
            --failures_;
            throw StoreFailure(StoreFailure::Case::database);
        }
    }

    std::shared_ptr<TransferQueueStore> real_;
    mutable std::mutex mutex_;
    int failures_ = 0;
    std::vector<std::string> calls_;
};

} // namespace tervalane::testing
