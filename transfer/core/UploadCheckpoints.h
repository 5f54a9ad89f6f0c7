#pragma once

#include "platform/Uuid.h"
#include "store/SiteStore.h"
#include "transfer/core/UploadBatch.h"

#include <optional>
#include <string>
#include <vector>

namespace tervalane {

// Saving an upload batch's progress with its queue entry, in one transaction.

// Writes the batch, then items; clearing (the batch's item kind) deletes every
// record of that kind first, so items replace them. A "Completed" batch marks
// its entry completed, creating the entry when it has none; "Cancelled" and
// "Needs Review" mark it stopped (cancelled, or paused unless cancelled).
void saveUploadCheckpoint(SiteStore& store, const UploadBatch& batch,
                          const std::vector<RecordWrite>& items,
                          const std::optional<std::string>& clearing);

// Ends the stored batch's work as "Paused", "Cancelled" or "Needs Review" with
// detail, clearing its progress, unless it already completed (returned as
// stored, nothing written). A batch whose entry the user cancelled becomes
// "Cancelled" with cancelledDetail. Another state, a missing batch or one
// stored under another id is StoreFailure::invalidRecord.
UploadBatch markUploadStopped(SiteStore& store, const Uuid& id, const std::string& state,
                              const std::string& detail);

inline constexpr const char* cancelledDetail =
    "Cancelled by user. Saved upload recovery information is preserved.";

} // namespace tervalane
