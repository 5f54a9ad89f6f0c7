#pragma once

#include "platform/Date.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tervalane {

// One download the file manager asked for through a drag, as a row of the
// transfer list. Lives only in memory and never resumes; a copy is a snapshot.
struct FinderDownload {
    enum class State { queued, running, completed, cancelled, failed };

    Uuid id;
    Date created;
    // The last component of the promised destination.
    std::string name;
    // The connection's host as stored in it.
    std::string site;
    bool isDirectory = false;
    // The listed size of a file; none for a folder.
    std::optional<std::int64_t> totalBytes;
    State state = State::queued;
    std::int64_t received = 0;
    // 0 when not measured.
    std::int64_t bytesPerSecond = 0;
    std::string detail;
    // The promised path, once the download completed.
    std::optional<std::string> destination;

    // "—", "Finishing" or the abbreviated time left at the current rate.
    std::string timeRemaining() const;
};

// "Queued", "Downloading", "Completed", "Cancelled", "Needs Review".
std::string_view text(FinderDownload::State state);
// Exactly one of those texts; none for any other.
std::optional<FinderDownload::State> finderDownloadStateFromText(std::string_view text);

} // namespace tervalane
