#pragma once

#include "transport/Connection.h"
#include "transport/RemoteEntry.h"
#include "transport/RemotePath.h"

#include <vector>

namespace tervalane {

// Server rows dragged out of a pane, as the drag's in-process payload. It
// holds the pane's Connection, password included, so it lives only in this
// process: it is never written into drag or clipboard data, which carry at
// most a token that finds it again.
struct PromisedSelection {
    // The folder the rows were dragged from.
    RemotePath remote;
    std::vector<RemoteEntry> entries;
    Connection connection;
};

} // namespace tervalane
