#pragma once

#include "platform/Date.h"
#include "store/TransferQueueRecords.h"
#include "store/TransferRecord.h"
#include "transfer/core/UploadBatch.h"

#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tervalane {

class SiteStore;

// The completed-transfer history: how long it is kept and what the queue
// knows of transfers saved before their entries existed. Each call is one
// store operation with one transaction; a failure writes nothing.

// Deletes the records and entries of completed transfers (downloads no longer
// publishing, uploads with neither plan nor recovery) that finished before
// now minus days, or that come after the newest limit of them (equal times:
// the smaller queue ID text stays). days is 7, 30 or 90 and limit 0 to
// 10,000, else StoreFailure::invalidRecord. An upload record that cannot be
// read is left alone. Returns the removed IDs.
std::unordered_set<TransferQueueID> trimCompletedQueueHistory(SiteStore& store, int days, Date now,
                                                              int limit);
// The same over what the caller read inside one SiteStore::perform with
// this call, so nothing changed in between: the saved downloads, the upload
// batches that could be read and every queue entry.
std::unordered_set<TransferQueueID>
trimCompletedQueueHistory(SiteStore& store, int days, Date now, int limit,
                          const std::vector<TransferRecord>& downloads,
                          const std::vector<UploadBatch>& uploads,
                          const std::unordered_map<TransferQueueID, TransferQueueEntry>& entries);

// Whether the trim above could remove anything, judged from queue entries
// alone: only entries with a completion time are ever removed, so none
// beyond the limit and none older than the cutoff means nothing to do and
// no store read. Saves reading every record after each completed transfer.
bool queueHistoryMayTrim(const std::unordered_map<TransferQueueID, TransferQueueEntry>& entries,
                         int days, Date now, int limit);
// The same from the entries' completion times alone.
bool queueHistoryMayTrim(const std::multiset<Date>& completions, int days, Date now, int limit);

// Gives every given transfer without an entry a paused one at the end of the
// queue, oldest transfer first (equal times in queue ID text order), and
// stamps completed transfers whose entries lack it with now as their
// completion time. Entries of transfers that are gone stay. Returns every
// entry and the control record after the change.
TransferQueueSnapshot restoreQueueMetadata(SiteStore& store,
                                           const std::vector<TransferRecord>& downloads,
                                           const std::vector<UploadBatch>& uploads, Date now);

} // namespace tervalane
