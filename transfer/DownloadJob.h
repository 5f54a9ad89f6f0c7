#pragma once

#include "platform/Uuid.h"
#include "store/TransferRecord.h"
#include "transport/Connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tervalane {

// One saved download as a row of the transfer list: the record and what only
// exists while the application runs. Never stored; a copy is a snapshot.
struct DownloadJob {
    enum class State { queued, running, paused, cancelled, completed, failed };

    TransferRecord record;
    // The connection the dispatcher starts this row on; none until one is
    // bound to it again (rows rebuilt at launch), and then it is never started.
    std::optional<Connection> connection;
    State state = State::queued;
    // Bytes of the destination file so far, a verified earlier prefix included.
    std::int64_t received = 0;
    // 0 whenever the row is not running.
    std::int64_t bytesPerSecond = 0;

    const Uuid& id() const { return record.id; }
    // "—", "Finishing" or the abbreviated time left at the current rate.
    std::string timeRemaining() const;
};

// "Queued", "Downloading", "Paused", "Cancelled", "Completed", "Needs Review".
std::string_view text(DownloadJob::State state);
// Exactly one of those texts; none for any other.
std::optional<DownloadJob::State> downloadJobStateFromText(std::string_view text);
// The row state once a run has ended with the record saved in `saved`:
// paused, cancelled and completed stay, anything else needs review.
DownloadJob::State endedRowState(TransferRecord::State saved);

} // namespace tervalane
