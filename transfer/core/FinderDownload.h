#pragma once

#include "platform/Date.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tervalane {

// One row of a download the file manager asked for by dragging server items
// out; it lives in memory only.
struct FinderDownload {
    enum class State { queued, running, completed, cancelled, failed };

    Uuid id;
    Date created;
    std::string name;
    // The connection's host as the connection holds it.
    std::string site;
    bool isDirectory = false;
    // None for a folder, or when the listing gave no size.
    std::optional<std::int64_t> totalBytes;
    State state = State::queued;
    std::int64_t received = 0;
    std::int64_t bytesPerSecond = 0;
    std::string detail;
    // The promised path, once the download completed.
    std::optional<std::string> destination;

    friend bool operator==(const FinderDownload&, const FinderDownload&) = default;
};

} // namespace tervalane
