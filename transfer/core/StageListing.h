#pragma once

#include "transport/Connection.h"
#include "transport/RemoteEntry.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervalane {

class CancellationToken;
class CurlTransport;

// One listing of the folder that holds a stage and its target. Entries are
// found by their server bytes (the names' identities in the site's encoding),
// so a name shown differently through another encoding is still the same
// file; "named like" compares display names as the platform does, under
// canonical equivalence.
class StageListing {
public:
    // Lists the whole folder, hidden names included (never a names-only
    // listing): stages are hidden names.
    StageListing(const CurlTransport& transport, const RemotePath& folder,
                 const Connection& connection, CancellationToken& token);
    // A listing the caller took with hidden names (listWithHidden).
    explicit StageListing(std::vector<RemoteEntry> entries);

    // The identity an entry of this name has in the connection's encoding.
    static std::string nameId(const Connection& connection, std::string_view name);

    // The first entry in listing order with this identity.
    std::optional<RemoteEntry> entry(std::string_view id) const;
    bool hasEntryNamed(std::string_view name) const;
    // How many entries carry this server identity.
    std::size_t carrying(std::string_view unique) const;

private:
    std::vector<RemoteEntry> entries_;
};

} // namespace tervalane
