#pragma once

#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/CurlTransport.h"
#include "transport/RemoteEntry.h"
#include "transport/RemotePath.h"

#include <vector>

namespace tervalane {

// The two server calls the file operations make, as CurlTransport makes
// them. Production always uses curl(); tests wrap it to record what was sent
// and to act between two calls.
class RemoteFileCommands {
public:
    virtual ~RemoteFileCommands() = default;

    virtual std::vector<RemoteEntry> list(const RemotePath& folder, const Connection& connection,
                                          CancellationToken& token, bool allowNamesOnly,
                                          bool requireModes) = 0;
    virtual void perform(const CurlTransport::FileAction& action, const Connection& connection,
                         CancellationToken& token) = 0;

    // Straight to CurlTransport; holds no state, so any thread may use it.
    static RemoteFileCommands& curl();
};

} // namespace tervalane
