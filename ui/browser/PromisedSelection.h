#pragma once

#include "transport/Connection.h"
#include "transport/RemoteEntry.h"
#include "transport/RemotePath.h"

#include <vector>

namespace tervalane {

// Server rows being dragged or copied inside the application: their folder,
// their entries in row order and the session they were listed in.
struct PromisedSelection {
    RemotePath remote;
    std::vector<RemoteEntry> entries;
    Connection connection;
};

} // namespace tervalane
