/*
 * Turns saved download records and upload batches into the rows shown after a launch, letting the
 * matching queue entry override the saved state. Both functions work on copies, and their branch
 * order decides which source wins.
 */
#include "transfer/RestoredTransferRows.h"

#include <utility>

namespace tervalane {

namespace {

// The pointer leads into the caller's map and is null when nothing was saved for that direction
// and id, so callers test it first.
const TransferQueueEntry* entryOf(const RestoredEntries& entries,
                                  TransferQueueID::Direction direction, const Uuid& id) {
    auto found = entries.find(TransferQueueID{direction, id});
    return found == entries.end() ? nullptr : &found->second;
}

} // namespace

DownloadJob restoredDownloadRow(TransferRecord record, const RestoredEntries& entries) {
    using Record = TransferRecord::State;
    using Row = DownloadJob::State;
    DownloadJob job;
    // Stands for every record state without a branch below.
    job.state = Row::paused;
    const TransferQueueEntry* entry =
        entryOf(entries, TransferQueueID::Direction::download, record.id);
    if (record.state == Record::completed) {
        job.state = Row::completed;
    } else if (entry && entry->desired == TransferQueueIntent::cancelled) {
        job.state = Row::cancelled;
    } else if (entry && entry->issue) {
        job.state = Row::failed;
        record.detail = *entry->issue;
    } else if (record.state == Record::cancelled) {
        job.state = Row::cancelled;
    } else if (record.state == Record::committing) {
        job.state = Row::failed;
        record.detail = "Reconnect and retry to verify whether the destination was published.";
    } else if (record.state == Record::failed) {
        job.state = Row::failed;
    }
    // Moved last, because the branches above still read and rewrite record.
    job.record = std::move(record);
    return job;
}

UploadBatch restoredUploadRow(UploadBatch batch, const RestoredEntries& entries) {
    if (batch.state == "Completed")
        return batch;
    const TransferQueueEntry* entry =
        entryOf(entries, TransferQueueID::Direction::upload, batch.id);
    if (entry && entry->desired == TransferQueueIntent::cancelled) {
        batch.state = "Cancelled";
    } else if (entry && entry->issue) {
        batch.state = "Needs Review";
        batch.details = *entry->issue;
    } else if (batch.state == "Uploading" || batch.state == "Queued") {
        batch.state = "Paused";
    }
    // A batch in another state, such as "Needs Review" without an entry, comes back as it was.
    return batch;
}

} // namespace tervalane
