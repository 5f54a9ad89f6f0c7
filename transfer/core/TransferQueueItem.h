#pragma once

#include "platform/Date.h"
#include "store/TransferQueueRecords.h"

#include <cstdint>
#include <string>

namespace tervalane {

// One pending transfer as the transfers list shows it; identified by id.
struct TransferQueueItem {
    TransferQueueID id;
    // A download's local name, else the server file name.
    std::string name;
    // The server's host.
    std::string site;
    Date created;
    TransferQueuePriority priority = TransferQueuePriority::normal;
    std::int64_t order = 0;

    // The list order: higher priority first, then by order, then by the text
    // form of id, so equal orders still list the same way every time.
    static bool listedBefore(const TransferQueueItem& a, const TransferQueueItem& b);
};

} // namespace tervalane
