#pragma once

#include "platform/Outcome.h"
#include "platform/qt/Completion.h"
#include "store/TransferQueueRecords.h"
#include "transfer/TransferQueueStore.h"
#include "transport/Connection.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QThreadPool>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tervalane {

// The main thread's mirror of the persisted transfer queue, and the one chain
// through which the workspace changes it: each write's store call starts only
// after the previous write has finished completely (merge, bookkeeping and
// onSettled), a failed write does not stop the chain, and a write counts in
// writes() and hasPendingWrite() from the moment it is requested. Other code
// that writes queue records directly calls refresh() afterwards.
//
// Lives on the main thread and is used there only.
class TransferQueueCoordinator final : public QObject {
    Q_OBJECT

public:
    using Entries = std::unordered_map<TransferQueueID, TransferQueueEntry>;
    // The entries a write's store call returned, as it returned them, or its error.
    using WriteResult = Outcome<std::vector<TransferQueueEntry>>;

    explicit TransferQueueCoordinator(std::shared_ptr<TransferQueueStore> store,
                                      QObject* parent = nullptr);
    ~TransferQueueCoordinator() override;

    // The stored state of each known entry as the store last returned it,
    // with the advance changes of setIntent whose writes have not run yet.
    const Entries& entries() const { return entries_; }
    // The launch restore replaces the whole mirror in one step.
    void setEntries(Entries entries);
    // The completion times in entries(), kept with them: the history check
    // after each completed transfer reads these instead of every entry.
    const std::multiset<Date>& completions() const { return completions_; }
    // Counts the changes of any entry's order or priority, and the entries
    // coming and going: what the dispatcher's ordering of the rows rests on.
    std::uint64_t orderChanges() const { return orderChanges_; }
    // A reorder or priority change is in progress; the dispatcher starts
    // nothing meanwhile.
    bool ordering() const { return ordering_; }
    // Writes requested and not yet finished, waiting or running.
    std::int64_t writes() const { return writes_; }

    // Run after every write has finished, and again when a reorder or
    // priority change clears ordering().
    std::function<void()> onSettled;
    // Run with the error of every failed write and every failed refresh read.
    std::function<void(std::exception_ptr)> onFailure;

    // Shows the change in the mirror at once (never out of cancelled, never
    // for a completed transfer), then writes it. manuallyPaused none leaves
    // the queue's pause alone; issue none clears it. The completion's result
    // holds the stored entries, or the store's error after onFailure.
    Completion<WriteResult> setIntent(const std::vector<TransferQueueID>& ids,
                                      TransferQueueIntent intent,
                                      std::optional<bool> manuallyPaused,
                                      std::optional<std::string> issue);
    // The entry the store admitted, in the mirror already; the store's error.
    QCoro::Task<TransferQueueEntry> admit(TransferQueueID id, Connection connection,
                                          std::optional<QueueResumeBinding> binding, bool running,
                                          bool explicitly);
    // The same for several transfers of one connection in one store write.
    QCoro::Task<std::vector<TransferQueueEntry>> admit(std::vector<TransferQueueID> ids,
                                                       Connection connection,
                                                       std::optional<QueueResumeBinding> binding,
                                                       bool running, bool explicitly);
    // Ends when no unfinished write contains id; starts none, never fails.
    QCoro::Task<> settle(TransferQueueID id);
    // TransferQueueFailure::changed at once, writing nothing, while another
    // reorder or priority change runs, for an ID listed twice, one with an
    // unfinished write or one the mirror lacks; else the store's error.
    QCoro::Task<> reorder(std::vector<TransferQueueID> ids);
    // Refused like reorder; else the store's error.
    QCoro::Task<> setPriority(TransferQueueID id, TransferQueuePriority priority);
    // Reads the stored entry into the mirror (removing it when there is none),
    // unless a write for it is pending or was requested meanwhile. A failed
    // read goes to onFailure only.
    QCoro::Task<> refresh(TransferQueueID id);
    // From the mirror only; the caller changes the store itself.
    void remove(const std::unordered_set<TransferQueueID>& ids);
    bool hasPendingWrite(const TransferQueueID& id) const { return pending_.contains(id); }
    // The IDs with unfinished writes, each with their count.
    const std::unordered_map<TransferQueueID, std::int64_t>& pendingWrites() const {
        return pending_;
    }
    // Ends when every write requested before the call has finished.
    QCoro::Task<> waitForWrites();

signals:
    // After entries(), ordering() or writes() changed.
    void changed();

private:
    // Runs on a worker thread.
    using Operation = std::function<std::vector<TransferQueueEntry>(TransferQueueStore&)>;

    // ids: distinct.
    Completion<WriteResult> write(std::vector<TransferQueueID> ids, Operation operation);
    QCoro::Task<WriteResult> runWrite(std::optional<Completion<WriteResult>> previous,
                                      std::vector<TransferQueueID> ids, Operation operation);
    void merge(const std::vector<TransferQueueEntry>& written);
    // Every change of entries_ goes through these two, which keep completions_.
    void put(TransferQueueEntry entry);
    void drop(const TransferQueueID& id);
    // The refusal of reorder and setPriority, checked before anything changes.
    void requireQuiet(const std::vector<TransferQueueID>& ids) const;
    // Sets ordering, writes, waits and clears it again; the store's error.
    QCoro::Task<> ordered(std::vector<TransferQueueID> ids, Operation operation);
    void setOrdering(bool ordering);
    void setWrites(std::int64_t writes);
    void settled();
    void failed(const std::exception_ptr& error);

    Entries entries_;
    std::multiset<Date> completions_;
    std::uint64_t orderChanges_ = 0;
    bool ordering_ = false;
    std::int64_t writes_ = 0;
    // For each entry, the unfinished writes that contain it; no key for none.
    std::unordered_map<TransferQueueID, std::int64_t> pending_;
    // Finishes when the newest write has finished; none before the first.
    std::optional<Completion<WriteResult>> tail_;
    std::shared_ptr<TransferQueueStore> store_;
    // One thread: the store sees this coordinator's calls in the order asked.
    // Last, so it waits for a running call before the members go.
    QThreadPool storeCalls_;
};

} // namespace tervalane
