/*
 * Keeps a main-thread mirror of the queue entries in step with a store whose calls run on one
 * worker thread. Intent changes, admissions, reordering and priority changes all go through write,
 * which marks the IDs pending and chains the operation behind the newest write; runWrite then
 * calls the store, merges the returned entries and releases the IDs. Intents show in the mirror at
 * once, the other changes only with the store's answer. Reordering and priority changes need IDs
 * without pending writes and hold ordering_ until theirs ends.
 */
#include "transfer/TransferQueueCoordinator.h"

#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/TransferQueueFailure.h"

#include <utility>

namespace tervalane {

namespace {

[[noreturn]] void refuseChanged() {
    throw TransferQueueFailure(TransferQueueFailure::Case::changed);
}

} // namespace

TransferQueueCoordinator::TransferQueueCoordinator(std::shared_ptr<TransferQueueStore> store,
                                                   QObject* parent)
    : QObject(parent), store_(std::move(store)) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // With one thread, store calls cannot overlap, including the reads refresh makes outside the
    // write chain.
    storeCalls_.setMaxThreadCount(1);
}

TransferQueueCoordinator::~TransferQueueCoordinator() = default;

void TransferQueueCoordinator::setEntries(Entries entries) {
    TERVALANE_ASSERT_MAIN_THREAD();
    entries_ = std::move(entries);
    ++orderChanges_;
    completions_.clear();
    for (const auto& [id, entry] : entries_)
        if (entry.completedAt)
            completions_.insert(*entry.completedAt);
    emit changed();
}

// Inserts or replaces one mirrored entry and keeps completions_ and orderChanges_ in line with it.
// It emits nothing, so that callers replacing several entries emit changed once.
void TransferQueueCoordinator::put(TransferQueueEntry entry) {
    auto mirrored = entries_.find(entry.key);
    if (mirrored == entries_.end()) {
        ++orderChanges_;
    } else {
        if (mirrored->second.order != entry.order || mirrored->second.priority != entry.priority)
            ++orderChanges_;
        // The old time goes before the new one is added; erasing by iterator removes one element,
        // not every equal time.
        if (mirrored->second.completedAt)
            completions_.erase(completions_.find(*mirrored->second.completedAt));
    }
    if (entry.completedAt)
        completions_.insert(*entry.completedAt);
    const TransferQueueID key = entry.key;
    entries_.insert_or_assign(key, std::move(entry));
}

void TransferQueueCoordinator::drop(const TransferQueueID& id) {
    auto mirrored = entries_.find(id);
    if (mirrored == entries_.end())
        return;
    ++orderChanges_;
    if (mirrored->second.completedAt)
        completions_.erase(completions_.find(*mirrored->second.completedAt));
    entries_.erase(mirrored);
}

void TransferQueueCoordinator::setOrdering(bool ordering) {
    ordering_ = ordering;
    emit changed();
}

void TransferQueueCoordinator::setWrites(std::int64_t writes) {
    writes_ = writes;
    emit changed();
}

void TransferQueueCoordinator::settled() {
    if (onSettled)
        onSettled();
}

void TransferQueueCoordinator::failed(const std::exception_ptr& error) {
    if (onFailure)
        onFailure(error);
}

Completion<TransferQueueCoordinator::WriteResult>
TransferQueueCoordinator::write(std::vector<TransferQueueID> ids, Operation operation) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Taken before tail_ is replaced below; waiting on it is what puts this write after the
    // earlier ones.
    std::optional<Completion<WriteResult>> previous = tail_;
    setWrites(writes_ + 1);
    // Counted per request, so an ID with two writes under way holds 2 and stays pending until both
    // end.
    for (const TransferQueueID& id : ids)
        ++pending_[id];
    Completion<WriteResult> written =
        startTask<WriteResult>(this, [this, previous = std::move(previous), ids = std::move(ids),
                                      operation = std::move(operation)]() mutable {
            return runWrite(std::move(previous), std::move(ids), std::move(operation));
        });
    // Every write finishes after the one before it, so the newest one's
    // completion stands for all of them.
    tail_ = written;
    return written;
}

QCoro::Task<TransferQueueCoordinator::WriteResult>
TransferQueueCoordinator::runWrite(std::optional<Completion<WriteResult>> previous,
                                   std::vector<TransferQueueID> ids, Operation operation) {
    // A failed write ends with the error inside its result, so awaiting it does not stop the
    // writes queued behind it.
    if (previous)
        co_await *previous;

    std::optional<WriteResult> result;
    try {
        auto call = onWorker(this, storeCalls_, [store = store_, operation = std::move(operation)] {
            return operation(*store);
        });
        std::vector<TransferQueueEntry> written = co_await call;
        merge(written);
        result.emplace(std::move(written));
    } catch (...) {
        // Captures errors from the store and from merging alike; the bookkeeping below must run
        // either way, or the IDs would stay pending.
        result.emplace(std::current_exception());
    }
    if (!result->succeeded())
        failed(result->error());

    for (const TransferQueueID& id : ids) {
        auto found = pending_.find(id);
        // The test also decrements: 2 becomes 1 and the ID stays, 1 becomes 0 and it is erased.
        // Hence contains alone tells whether a write is outstanding.
        if (found != pending_.end() && --found->second > 0)
            continue;
        if (found != pending_.end())
            pending_.erase(found);
    }
    // Counts drop before onSettled runs, so the callback sees this write released.
    setWrites(writes_ - 1);
    settled();
    co_return std::move(*result);
}

void TransferQueueCoordinator::merge(const std::vector<TransferQueueEntry>& written) {
    for (TransferQueueEntry entry : written) {
        // A later write of this entry is waiting: keep the advance change it
        // made until its own result brings the stored values.
        auto pending = pending_.find(entry.key);
        auto mirrored = entries_.find(entry.key);
        // This write is itself still counted, so 2 or more means another one is waiting. With two
        // intent changes in a row, the first result keeps the second's mirrored intent and issue;
        // at the second result the count is 1 and the stored values apply. A completed entry is
        // taken as stored.
        if (pending != pending_.end() && pending->second >= 2 && !entry.completedAt &&
            mirrored != entries_.end()) {
            entry.desired = mirrored->second.desired;
            entry.issue = mirrored->second.issue;
        }
        put(std::move(entry));
    }
    emit changed();
}

Completion<TransferQueueCoordinator::WriteResult>
TransferQueueCoordinator::setIntent(const std::vector<TransferQueueID>& ids,
                                    TransferQueueIntent intent, std::optional<bool> manuallyPaused,
                                    std::optional<std::string> issue) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Repeats are dropped so that each ID is counted once as pending.
    std::vector<TransferQueueID> distinct;
    std::unordered_set<TransferQueueID> seen;
    for (const TransferQueueID& id : ids)
        if (seen.insert(id).second)
            distinct.push_back(id);

    bool advanced = false;
    for (const TransferQueueID& id : distinct) {
        auto mirrored = entries_.find(id);
        if (mirrored == entries_.end())
            continue;
        TransferQueueEntry& entry = mirrored->second;
        if (entry.completedAt)
            continue;
        // A mirrored cancel is not undone by another intent here; cancelling again passes and
        // replaces the issue.
        if (entry.desired == TransferQueueIntent::cancelled &&
            intent != TransferQueueIntent::cancelled)
            continue;
        entry.desired = intent;
        entry.issue = issue;
        advanced = true;
    }
    if (advanced)
        emit changed();

    // Runs even when no mirrored entry advanced, as with IDs the mirror lacks; the store's answer
    // is merged afterwards.
    return write(distinct, [distinct, intent, manuallyPaused,
                            issue = std::move(issue)](TransferQueueStore& store) {
        TransferQueueSnapshot snapshot =
            store.setQueueIntent(distinct, intent, manuallyPaused, issue, true);
        std::vector<TransferQueueEntry> written;
        for (const TransferQueueID& id : distinct) {
            auto found = snapshot.entries.find(id);
            if (found != snapshot.entries.end())
                written.push_back(std::move(found->second));
        }
        return written;
    });
}

QCoro::Task<TransferQueueEntry>
TransferQueueCoordinator::admit(TransferQueueID id, Connection connection,
                                std::optional<QueueResumeBinding> binding, bool running,
                                bool explicitly) {
    auto admission =
        admit(std::vector{id}, std::move(connection), std::move(binding), running, explicitly);
    std::vector<TransferQueueEntry> admitted = co_await std::move(admission);
    co_return admitted.front();
}

QCoro::Task<std::vector<TransferQueueEntry>>
TransferQueueCoordinator::admit(std::vector<TransferQueueID> ids, Connection connection,
                                std::optional<QueueResumeBinding> binding, bool running,
                                bool explicitly) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Unlike setIntent, nothing is mirrored beforehand; merge has put the admitted entries in
    // place by the time the caller resumes.
    Completion<WriteResult> written =
        write(ids, [ids, connection = std::move(connection), binding = std::move(binding), running,
                    explicitly](TransferQueueStore& store) {
            return store.admitQueueTransfers(ids, connection, binding, running, explicitly);
        });
    WriteResult result = co_await written;
    co_return result.value();
}

QCoro::Task<> TransferQueueCoordinator::settle(TransferQueueID id) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // The newest write ends after every other, so while the ID is pending the
    // tail is unfinished; writes asked for meanwhile are waited for too.
    while (pending_.contains(id)) {
        // Copied, because a write asked for during the wait replaces tail_.
        Completion<WriteResult> tail = *tail_;
        co_await tail;
    }
}

QCoro::Task<> TransferQueueCoordinator::waitForWrites() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!tail_)
        co_return;
    // Covers only the writes asked for so far; one started during the wait is not waited for.
    Completion<WriteResult> tail = *tail_;
    co_await tail;
}

// Refuses with changed while another ordering change runs, or when an ID repeats, has a write
// outstanding or is not mirrored. A pending write could replace the revision that the caller is
// about to send as expected.
void TransferQueueCoordinator::requireQuiet(const std::vector<TransferQueueID>& ids) const {
    if (ordering_)
        refuseChanged();
    std::unordered_set<TransferQueueID> seen;
    for (const TransferQueueID& id : ids)
        if (!seen.insert(id).second || pending_.contains(id) || !entries_.contains(id))
            refuseChanged();
}

QCoro::Task<> TransferQueueCoordinator::ordered(std::vector<TransferQueueID> ids,
                                                Operation operation) {
    setOrdering(true);
    Completion<WriteResult> written = write(std::move(ids), std::move(operation));
    WriteResult result = co_await written;
    // Lifted before the result is examined, so a failed write does not leave ordering set.
    setOrdering(false);
    // The dispatcher did nothing while ordering was set.
    settled();
    result.value();
}

QCoro::Task<> TransferQueueCoordinator::reorder(std::vector<TransferQueueID> ids) {
    TERVALANE_ASSERT_MAIN_THREAD();
    requireQuiet(ids);
    std::unordered_map<TransferQueueID, Uuid> expected;
    for (const TransferQueueID& id : ids)
        expected.emplace(id, entries_.at(id).revision);
    QCoro::Task<> change =
        ordered(ids, [ids, expected = std::move(expected)](TransferQueueStore& store) {
            return store.reorderQueue(ids, expected);
        });
    co_await std::move(change);
}

QCoro::Task<> TransferQueueCoordinator::setPriority(TransferQueueID id,
                                                    TransferQueuePriority priority) {
    TERVALANE_ASSERT_MAIN_THREAD();
    requireQuiet({id});
    const Uuid expected = entries_.at(id).revision;
    QCoro::Task<> change = ordered({id}, [id, priority, expected](TransferQueueStore& store) {
        return std::vector{store.setQueuePriority(id, priority, expected)};
    });
    co_await std::move(change);
}

QCoro::Task<> TransferQueueCoordinator::refresh(TransferQueueID id) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (pending_.contains(id))
        co_return;
    // The outer optional tells whether the read returned, the inner whether the store has the
    // entry.
    std::optional<std::optional<TransferQueueEntry>> read;
    std::exception_ptr error;
    try {
        auto call =
            onWorker(this, storeCalls_, [store = store_, id] { return store->queueEntry(id); });
        read.emplace(co_await call);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // A failed read leaves the mirrored entry as it was.
        failed(error);
        co_return;
    }
    // A write asked for during the read brings a newer entry.
    if (pending_.contains(id))
        co_return;
    if (*read)
        put(std::move(**read));
    else
        drop(id);
    emit changed();
}

// Drops entries from the mirror alone, without a store call; IDs not mirrored are ignored.
void TransferQueueCoordinator::remove(const std::unordered_set<TransferQueueID>& ids) {
    TERVALANE_ASSERT_MAIN_THREAD();
    for (const TransferQueueID& id : ids)
        drop(id);
    emit changed();
}

} // namespace tervalane
