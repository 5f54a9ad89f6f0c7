/*
 * Removes old completed transfers together with their queue entries, and gives saved transfers the
 * entries or completion times they lack. The trim puts finished downloads and uploads in one list,
 * newest first, and deletes what lies past the limit or the cutoff in a single write.
 * queueHistoryMayTrim is a cheap test to run before it and can say yes where the trim then removes
 * nothing. An entry without a completion time is never trimmed, so transfers depend on
 * restoreQueueMetadata to stamp one that is missing.
 */
#include "transfer/core/QueueHistory.h"

#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"

#include <algorithm>

namespace tervalane {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void failRecord() {
    throw StoreFailure(StoreFailure::Case::invalidRecord);
}

TransferQueueID downloadKey(const Uuid& id) {
    return {TransferQueueID::Direction::download, id};
}

TransferQueueID uploadKey(const Uuid& id) {
    return {TransferQueueID::Direction::upload, id};
}

// Every stored upload batch that can be read. One that does not decode or
// is stored under another id is no completed history: it stays as it is.
std::vector<UploadBatch> storedUploads(SiteStore& store) {
    std::vector<UploadBatch> batches;
    for (const StoredRecord& stored : store.records(recordKind::upload)) {
        // Caught for each record, so one that cannot be read does not hide the others.
        try {
            auto batch = Json::parse(stored.payload).get<UploadBatch>();
            if (batch.id.text() == stored.id)
                batches.push_back(std::move(batch));
        } catch (const std::exception&) {
        }
    }
    return batches;
}

struct Finished {
    TransferQueueID key;
    Date completedAt;
};

} // namespace

std::unordered_set<TransferQueueID> trimCompletedQueueHistory(SiteStore& store, int days, Date now,
                                                              int limit) {
    if ((days != 7 && days != 30 && days != 90) || limit < 0 || limit > 10'000)
        failRecord();
    // The reads and the delete share one operation, so the lists still hold when the records are
    // removed. The inner call enters perform again, so perform has to allow nesting.
    return store.perform([&] {
        return trimCompletedQueueHistory(store, days, now, limit, store.savedTransfers(),
                                         storedUploads(store), store.queueEntries());
    });
}

std::unordered_set<TransferQueueID>
trimCompletedQueueHistory(SiteStore& store, int days, Date now, int limit,
                          const std::vector<TransferRecord>& downloads,
                          const std::vector<UploadBatch>& uploads,
                          const std::unordered_map<TransferQueueID, TransferQueueEntry>& entries) {
    // Checked here as well, because this overload can be called directly.
    if ((days != 7 && days != 30 && days != 90) || limit < 0 || limit > 10'000)
        failRecord();
    return store.perform([&] {
        std::vector<Finished> finished;
        auto consider = [&](const TransferQueueID& key) {
            auto entry = entries.find(key);
            // A completed record without an entry or a completion time is passed over: it is not
            // deleted and takes no place in the limit.
            if (entry != entries.end() && entry->second.completedAt)
                finished.push_back({key, *entry->second.completedAt});
        };
        for (const TransferRecord& download : downloads)
            if (download.state == TransferRecord::State::completed &&
                !download.commitPending.value_or(false))
                consider(downloadKey(download.id));
        // A plan or a recovery record means work may still be carried on.
        for (const UploadBatch& upload : uploads)
            if (upload.state == "Completed" && !upload.plan && !upload.recovery)
                consider(uploadKey(upload.id));

        // Newest first, so a position equals the number of transfers ranked ahead and can be held
        // against limit. The ID breaks ties, so equal times give the same choice on each run.
        std::ranges::sort(finished, [](const Finished& a, const Finished& b) {
            if (a.completedAt != b.completedAt)
                return a.completedAt > b.completedAt;
            return a.key.rawValue() < b.key.rawValue();
        });
        // A day counts as 86,400 seconds, so 7 days put the cutoff 604,800 seconds before now.
        const Date cutoff =
            Date::fromSecondsSinceReferenceDate(now.secondsSinceReferenceDate() - days * 86'400.0);
        std::unordered_set<TransferQueueID> removed;
        std::vector<RecordKey> removing;
        for (std::size_t position = 0; position < finished.size(); ++position) {
            const Finished& transfer = finished[position];
            // Both tests must hold for a transfer to stay. With limit 2 and 30 days, ages of 1, 2
            // and 3 days lose the third by position, and ages of 1 and 40 days lose the second by
            // age. A time exactly at the cutoff stays; limit 0 removes every finished transfer.
            if (position < static_cast<std::size_t>(limit) && transfer.completedAt >= cutoff)
                continue;
            removed.insert(transfer.key);
            const bool download = transfer.key.direction == TransferQueueID::Direction::download;
            removing.push_back({std::string(download ? recordKind::download : recordKind::upload),
                                transfer.key.id.text()});
            // Goes in the same write as the record, so neither is left without the other.
            removing.push_back({std::string(recordKind::queueEntry), transfer.key.rawValue()});
        }
        if (!removing.empty())
            store.writeWork({}, std::nullopt, removing);
        return removed;
    });
}

bool queueHistoryMayTrim(const std::unordered_map<TransferQueueID, TransferQueueEntry>& entries,
                         int days, Date now, int limit) {
    // A multiset keeps equal times apart, so two transfers completed at the same moment count as
    // two against limit.
    std::multiset<Date> completions;
    for (const auto& [key, entry] : entries)
        if (entry.completedAt)
            completions.insert(*entry.completedAt);
    return queueHistoryMayTrim(completions, days, now, limit);
}

bool queueHistoryMayTrim(const std::multiset<Date>& completions, int days, Date now, int limit) {
    // Settings the trim refuses: it reports them.
    if ((days != 7 && days != 30 && days != 90) || limit < 0 || limit > 10'000)
        return true;
    if (completions.empty())
        return false;
    const Date cutoff =
        Date::fromSecondsSinceReferenceDate(now.secondsSinceReferenceDate() - days * 86'400.0);
    // The set is in ascending order, so its first time is the oldest and stands for all in the age
    // test. With limit 10, eleven completions give true whatever their age.
    return *completions.begin() < cutoff || completions.size() > std::size_t(limit);
}

TransferQueueSnapshot restoreQueueMetadata(SiteStore& store,
                                           const std::vector<TransferRecord>& downloads,
                                           const std::vector<UploadBatch>& uploads, Date now) {
    struct Saved {
        TransferQueueID key;
        Date created;
        bool completed;
    };
    std::vector<Saved> saved;
    for (const TransferRecord& download : downloads)
        saved.push_back({downloadKey(download.id), download.created,
                         download.state == TransferRecord::State::completed});
    for (const UploadBatch& upload : uploads)
        saved.push_back({uploadKey(upload.id), upload.created, upload.state == "Completed"});
    // Sorted before the loop because entries are allocated in this order, which decides their
    // places in the queue.
    std::ranges::sort(saved, [](const Saved& a, const Saved& b) {
        if (a.created != b.created)
            return a.created < b.created;
        return a.key.rawValue() < b.key.rawValue();
    });

    return store.perform([&] {
        TransferQueueSnapshot snapshot{store.queueEntries(), 0, false};
        // One control record is handed to every allocation and saved once with the new rows, so
        // the stored next order matches the entries made.
        TransferQueueControl control = store.queueControl();
        std::vector<RecordWrite> rows;
        for (const Saved& transfer : saved) {
            auto existing = snapshot.entries.find(transfer.key);
            if (existing != snapshot.entries.end()) {
                TransferQueueEntry& entry = existing->second;
                // An unfinished transfer keeps its entry as it is, and a time already set is kept,
                // so a later restore does not make old history look new.
                if (!transfer.completed || entry.completedAt)
                    continue;
                // The real finishing time is not known here, so the days of history count from
                // this restore.
                entry.completedAt = now;
                entry.desired = TransferQueueIntent::paused;
                entry.revision = Uuid::random();
                rows.push_back(SiteStore::queueRow(entry));
                continue;
            }
            TransferQueueEntry entry = store.allocateQueueEntry(transfer.key, control);
            if (transfer.completed)
                entry.completedAt = now;
            rows.push_back(SiteStore::queueRow(entry));
            // Added to the snapshot too, so the result includes it and a repeated key in the input
            // finds it instead of allocating a second entry.
            snapshot.entries.emplace(transfer.key, std::move(entry));
        }
        // When no entry was added or stamped, the control record is not rewritten either.
        if (!rows.empty()) {
            rows.push_back(SiteStore::queueControlRow(control));
            store.writeWork(rows);
        }
        snapshot.nextOrder = control.nextOrder;
        snapshot.manuallyPaused = control.manuallyPaused;
        return snapshot;
    });
}

} // namespace tervalane
