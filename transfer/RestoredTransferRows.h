#pragma once

#include "store/TransferQueueRecords.h"
#include "transfer/DownloadJob.h"
#include "transfer/core/UploadBatch.h"

#include <unordered_map>

namespace tervalane {

// The rows the launch restore rebuilds from what was saved. Every unfinished
// transfer comes back paused, cancelled or for review; only the launch
// requeue gives rows a connection again. Nothing is written back.
using RestoredEntries = std::unordered_map<TransferQueueID, TransferQueueEntry>;

// The first that holds decides: completed stays; an entry that wants
// cancelled; an entry with an issue (for review, the issue as detail); a
// cancelled record; a committing one (for review, with the text that asks to
// verify the publication); a failed one; anything else paused. A committing
// record whose entry wants cancelled keeps its own detail.
DownloadJob restoredDownloadRow(TransferRecord record, const RestoredEntries& entries);

// The same order for a batch: "Completed" stays; an entry that wants
// cancelled gives "Cancelled"; an entry with an issue "Needs Review" with the
// issue as details; "Uploading" and "Queued" become "Paused".
UploadBatch restoredUploadRow(UploadBatch batch, const RestoredEntries& entries);

} // namespace tervalane
