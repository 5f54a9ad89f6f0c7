#pragma once

#include "store/SiteStore.h"
#include "store/TransferRecord.h"

#include <string>

namespace tervalane {

// The stop of a download that is not running, saved in one store operation:
// paused (with `pause`) or cancelled, with `detail`. A cancel the queue entry
// asks for wins over a pause and says the user cancelled it; a completed
// record stays as it is, and a commit under way is marked to finish later.
TransferRecord stopSavedDownload(SiteStore& store, const Uuid& id, bool pause,
                                 const std::string& detail);

} // namespace tervalane
