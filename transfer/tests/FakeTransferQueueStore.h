/*
 * Keeps queue entries in a map and lets a test control when a store call goes on and whether it
 * fails. The overridden methods run their work through call(), which logs the name, waits at the
 * gate and then either throws or works on the entries under the mutex. put(), stored(), note() and
 * calls() go around the gate, so a test can prepare and look at the state while a call is held.
 * Changes made through the store methods give an entry a new revision, by which later calls detect
 * that a caller's copy is out of date.
 */
#pragma once

#include "store/StoreFailure.h"
#include "store/TransferQueueFailure.h"
#include "testing/WorkerGate.h"
#include "transfer/TransferQueueStore.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace tervalane::testing {

// The queue's store calls on entries in memory, for the coordinator's ordering
// and failure paths only: every call passes gate first (so a test can hold
// it), and a failure asked for with failNext() replaces the next call's
// result. The rules are the store's, cut down to what these tests look at;
// the other tests use the real store.
class FakeTransferQueueStore final : public TransferQueueStore {
public:
    WorkerGate gate;

    // Replaces an entry with the same key as a whole and keeps the revision it came with, so a
    // test can choose the revision that later calls must expect.
    void put(const TransferQueueEntry& entry) {
        std::lock_guard lock(mutex_);
        entries_.insert_or_assign(entry.key, entry);
    }
    // Returns a copy, which stays valid after the lock is released.
    std::optional<TransferQueueEntry> stored(const TransferQueueID& id) const {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(id);
        return found == entries_.end() ? std::nullopt : std::optional(found->second);
    }
    // Requests add up: two calls make the next two store calls fail.
    void failNext() {
        std::lock_guard lock(mutex_);
        ++failures_;
    }
    // Adds an event of the test's own to the log of calls.
    void note(std::string event) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(event));
    }
    // The calls that started and the noted events, in order.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The most calls that were ever running at one time.
    int mostAtOnce() const { return mostAtOnce_; }

    TransferQueueEntry admitQueueTransfer(const TransferQueueID& id, const Connection&,
                                          const std::optional<QueueResumeBinding>&, bool running,
                                          bool) override {
        return call("admit", [&] {
            // An entry that exists already keeps its order and its other fields; only its intent
            // and revision change. A new one goes behind those admitted before it.
            auto [found, added] = entries_.try_emplace(id);
            if (added) {
                found->second.key = id;
                found->second.order = nextOrder_++;
            }
            found->second.desired =
                running ? TransferQueueIntent::running : TransferQueueIntent::paused;
            return renewed(found->second);
        });
    }
    TransferQueueSnapshot setQueueIntent(const std::vector<TransferQueueID>& ids,
                                         TransferQueueIntent intent, std::optional<bool>,
                                         const std::optional<std::string>& issue, bool) override {
        return call("intent", [&] {
            TransferQueueSnapshot snapshot;
            for (const TransferQueueID& id : ids) {
                // Unknown ids are left out of the snapshot and raise no error.
                auto found = entries_.find(id);
                if (found == entries_.end())
                    continue;
                TransferQueueEntry& entry = found->second;
                // A completed entry isn't changed, and a cancelled one accepts only another
                // cancel. Such entries still appear in the snapshot as they are, so the caller
                // learns their actual state.
                if (!entry.completedAt && (entry.desired != TransferQueueIntent::cancelled ||
                                           intent == TransferQueueIntent::cancelled)) {
                    entry.desired = intent;
                    entry.issue = issue;
                    renewed(entry);
                }
                snapshot.entries.insert_or_assign(id, entry);
            }
            snapshot.nextOrder = nextOrder_;
            return snapshot;
        });
    }
    std::vector<TransferQueueEntry>
    reorderQueue(const std::vector<TransferQueueID>& ids,
                 const std::unordered_map<TransferQueueID, Uuid>& expected) override {
        return call("reorder", [&] {
            // The entries share out the order values they already hold, so others keep their
            // places. If A, B and C hold 100, 102 and 105 and the ids come as C, A, B, then C gets
            // 100, A 102 and B 105. All revisions are checked in this loop before anything is
            // written, so a stale one leaves the order untouched.
            std::vector<std::int64_t> orders;
            for (const TransferQueueID& id : ids)
                orders.push_back(current(id, expected.at(id)).order);
            std::ranges::sort(orders);
            std::vector<TransferQueueEntry> written;
            for (std::size_t n = 0; n < ids.size(); ++n) {
                TransferQueueEntry& entry = entries_.at(ids[n]);
                entry.order = orders[n];
                written.push_back(renewed(entry));
            }
            return written;
        });
    }
    TransferQueueEntry setQueuePriority(const TransferQueueID& id, TransferQueuePriority priority,
                                        const Uuid& expected) override {
        return call("priority", [&] {
            TransferQueueEntry& entry = current(id, expected);
            entry.priority = priority;
            // A change of priority also moves the entry behind the others that got their order
            // from this counter.
            entry.order = nextOrder_++;
            return renewed(entry);
        });
    }
    std::optional<TransferQueueEntry> queueEntry(const TransferQueueID& id) override {
        return call("read", [&]() -> std::optional<TransferQueueEntry> {
            auto found = entries_.find(id);
            return found == entries_.end() ? std::nullopt : std::optional(found->second);
        });
    }

private:
    // The lock is released before the gate and taken again after it. Were it kept, a held call
    // would block put(), stored() and calls(), and two calls could never wait at the same time.
    template <class Work> std::invoke_result_t<Work&> call(const char* name, Work&& work) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(name);
        }
        // Calls waiting at the gate count as running. A failed exchange loads the current maximum
        // into most, so the loop ends once another thread has stored an equal or higher number.
        const int running = ++running_;
        int most = mostAtOnce_;
        while (running > most && !mostAtOnce_.compare_exchange_weak(most, running)) {
        }
        gate.pass();
        std::lock_guard lock(mutex_);
        --running_;
        // The failure goes to the first call that gets this far after the gate, which need not be
        // the one that started first. It is thrown before the work, so the entries stay unchanged.
        if (failures_ > 0) {
            --failures_;
            throw StoreFailure(StoreFailure::Case::database);
        }
        return work();
    }
    // A missing entry and an outdated revision fail alike. The reference points into the map, so
    // it may be used only while call() holds the lock.
    TransferQueueEntry& current(const TransferQueueID& id, const Uuid& expected) {
        auto found = entries_.find(id);
        if (found == entries_.end() || found->second.revision != expected)
            throw TransferQueueFailure(TransferQueueFailure::Case::changed);
        return found->second;
    }
    // Changes the entry in place and returns a copy, so the result can leave the lock. A revision
    // read before this no longer passes current().
    static TransferQueueEntry renewed(TransferQueueEntry& entry) {
        entry.revision = Uuid::random();
        return entry;
    }

    mutable std::mutex mutex_;
    std::unordered_map<TransferQueueID, TransferQueueEntry> entries_;
    // put() doesn't move this counter, so entries put with orders below 100 stay ahead of those
    // admitted later.
    std::int64_t nextOrder_ = 100;
    int failures_ = 0;
    std::vector<std::string> calls_;
    std::atomic<int> running_ = 0;
    std::atomic<int> mostAtOnce_ = 0;
};

} // namespace tervalane::testing
