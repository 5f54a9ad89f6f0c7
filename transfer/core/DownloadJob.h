#pragma once

#include "store/TransferRecord.h"
#include "transport/Connection.h"

#include <cstdint>
#include <optional>

namespace tervalane {

// One download row of the transfer list: the saved record and what exists
// only while the application runs. Identified by the record's id.
struct DownloadJob {
    enum class State { queued, running, paused, cancelled, completed, failed };

    TransferRecord record;
    // The session the row runs or will run on; none until one is bound.
    std::optional<Connection> connection;
    State state = State::queued;
    std::int64_t received = 0;
    std::int64_t bytesPerSecond = 0;

    const Uuid& id() const { return record.id; }
};

} // namespace tervalane
