/*
 * Reads download records back from the workspace store and writes them together with the queue
 * entry changes their states call for. A read decodes and checks each row before it sorts, so one
 * bad row fails the whole read. A write encodes the JSON first, then derives the queue rows inside
 * perform and hands both kinds to a single writeWork call.
 */
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "transport/RemotePath.h"

#include <algorithm>

namespace tervalane {

std::vector<TransferRecord> SiteStore::savedTransfers() {
    return perform([&] {
        std::vector<TransferRecord> saved;
        for (const StoredRecord& stored : records(recordKind::download)) {
            auto record = nlohmann::ordered_json::parse(stored.payload).get<TransferRecord>();
            // The id is held twice, as the row's key and inside the payload; a row where the two
            // disagree is refused, not repaired.
            if (record.id.text() != stored.id)
                throw StoreFailure(StoreFailure::Case::invalidRecord);
            // A name from the database reaches file system calls later; it
            // must be as safe as one the listing gave.
            RemotePath::validate(record.file.name());
            RemotePath::validate(record.effectiveLocalName());
            // Nothing keeps this value: the line matters only for what constructing a RemotePath
            // from the parent may throw.
            RemotePath{record.parent};
            saved.push_back(std::move(record));
        }
        // Oldest first; records created at the same instant keep the order records() gave them.
        std::ranges::stable_sort(saved, {}, &TransferRecord::created);
        return saved;
    });
}

void SiteStore::saveTransfer(const TransferRecord& record, Durability durability) {
    saveTransfers({record}, durability);
}

void SiteStore::saveTransfers(const std::vector<TransferRecord>& records, Durability durability) {
    // Encoded first: a record that cannot be encoded writes nothing.
    std::vector<RecordWrite> rows;
    for (const TransferRecord& record : records)
        rows.push_back({std::string(recordKind::download), record.id.text(),
                        bytesOf(nlohmann::ordered_json(record).dump())});
    perform([&] {
        // Queue rows are appended to this copy, so rows still holds just the encoded transfers
        // however often the lambda runs.
        std::vector<RecordWrite> writes = rows;
        for (const TransferRecord& record : records) {
            const TransferQueueID key{TransferQueueID::Direction::download, record.id};
            std::optional<RecordWrite> queueRow;
            // Only the three end states touch the queue entry. Saving one running and one failed
            // record writes two transfer rows and at most one queue row.
            switch (record.state) {
            case TransferRecord::State::cancelled:
                queueRow = stoppedQueueRow(key, true);
                break;
            case TransferRecord::State::failed:
                queueRow = stoppedQueueRow(key, false);
                break;
            case TransferRecord::State::completed:
                queueRow = completedQueueRow(key, Date::now());
                break;
            default:
                break;
            }
            if (queueRow)
                writes.push_back(std::move(*queueRow));
        }
        writeWork(writes, std::nullopt, {}, durability);
    });
}

} // namespace tervalane
