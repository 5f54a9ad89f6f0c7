#pragma once

#include "store/SiteStore.h"
#include "store/TransferRecord.h"

#include <string>

namespace tervalane {

// Ends a saved download as cancelled in one store operation (a completed one
// stays as it is). The detail says the user cancelled it when the queue entry
// asks for that, and otherwise why it ended before starting.
TransferRecord cancelSavedDownload(SiteStore& store, const Uuid& id, const std::string& otherwise);

} // namespace tervalane
