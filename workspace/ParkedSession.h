#pragma once

#include "platform/Uuid.h"
#include "transport/Connection.h"
#include "transport/RemotePath.h"

#include <vector>

namespace tervalane {

// A server session kept in the background: what it needs to be shown again,
// never any running work. The connection holds its password in memory only.
struct ParkedSession {
    // The session's identity while it was active.
    Uuid id;
    Connection connection;
    RemotePath path;
    std::vector<RemotePath> back;
    std::vector<RemotePath> forward;
};

} // namespace tervalane
