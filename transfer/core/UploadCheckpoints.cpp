/*
 * Keeps an upload batch's stored record and its queue entry in step by writing both inside one
 * store transaction. The batch's state text alone decides what happens to the entry: finished,
 * cancelled and review states change it, while the rest leave it as it was. Stopping a batch
 * reloads the stored record, picks the final state and saves through the same checkpoint, so the
 * read, the decision and the write share a transaction.
 */
#include "transfer/core/UploadCheckpoints.h"

#include "store/RecordKinds.h"
#include "store/StoreFailure.h"

namespace tervalane {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void failRecord() {
    throw StoreFailure(StoreFailure::Case::invalidRecord);
}

} // namespace

void saveUploadCheckpoint(SiteStore& store, const UploadBatch& batch,
                          const std::vector<RecordWrite>& items,
                          const std::optional<std::string>& clearing) {
    std::vector<RecordWrite> rows{
        {std::string(recordKind::upload), batch.id.text(), bytesOf(Json(batch).dump())}};
    rows.insert(rows.end(), items.begin(), items.end());
    store.perform([&] {
        const TransferQueueID key{TransferQueueID::Direction::upload, batch.id};
        std::optional<RecordWrite> entryRow;
        if (batch.state == "Completed") {
            const Date now = Date::now();
            entryRow = store.completedQueueRow(key, now);
            // No row comes back when the batch has no entry, as for a direct run that was never
            // queued. One is then allocated already completed, and the queue control handed to the
            // allocation is written along with it.
            if (!entryRow) {
                TransferQueueControl control = store.queueControl();
                TransferQueueEntry entry = store.allocateQueueEntry(key, control);
                entry.completedAt = now;
                rows.push_back(SiteStore::queueRow(entry));
                entryRow = SiteStore::queueControlRow(control);
            }
        } else if (batch.state == "Cancelled") {
            entryRow = store.stoppedQueueRow(key, true);
        } else if (batch.state == "Needs Review") {
            entryRow = store.stoppedQueueRow(key, false);
        }
        if (entryRow)
            rows.push_back(std::move(*entryRow));
        store.writeWork(rows, clearing);
    });
}

UploadBatch markUploadStopped(SiteStore& store, const Uuid& id, const std::string& state,
                              const std::string& detail) {
    if (state != "Paused" && state != "Cancelled" && state != "Needs Review")
        failRecord();
    return store.perform([&] {
        std::optional<Bytes> payload = store.record(recordKind::upload, id.text());
        if (!payload)
            failRecord();
        auto batch = Json::parse(*payload).get<UploadBatch>();
        if (batch.id != id)
            failRecord();
        if (batch.state == "Completed")
            return batch;

        std::optional<TransferQueueEntry> entry =
            store.queueEntry({TransferQueueID::Direction::upload, id});
        // The user's cancellation outranks the caller's state: a stop asked for as "Paused" is
        // stored as "Cancelled" here.
        if (entry && entry->desired == TransferQueueIntent::cancelled) {
            batch.state = "Cancelled";
            batch.details = cancelledDetail;
        } else {
            batch.state = state;
            batch.details = detail;
        }
        // Without items or a clearing kind, the stored item records stay as they are.
        saveUploadCheckpoint(store, batch, {}, std::nullopt);
        return batch;
    });
}

} // namespace tervalane
