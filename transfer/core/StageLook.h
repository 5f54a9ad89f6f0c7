#pragma once

#include "transport/Connection.h"
#include "transport/RemoteEntry.h"
#include "transport/RemotePath.h"

#include <functional>
#include <optional>
#include <string_view>

namespace tervalane {

class CancellationToken;
class CurlTransport;

// Looks at one named entry of the folder holding a stage and its target
// where the server describes a single entry with the facts its listing gives
// (SFTP's attributes, MLST). What only the whole folder can show (a name
// free under every equivalent spelling, an identity no other entry carries)
// stays with StageListing.
class StageLook {
public:
    StageLook(const CurlTransport& transport, const RemotePath& folder,
              const Connection& connection, CancellationToken& token);

    // The entry of this name alone when the server gives it and it is what
    // `holds` asks; none otherwise, and then only a listing can tell.
    std::optional<RemoteEntry> holding(std::string_view name,
                                       const std::function<bool(const RemoteEntry&)>& holds) const;
    // Whether the folder's entry of `seen`'s name is still `seen`, judged
    // like with like: the single look when it shows `seen` again, otherwise
    // the listing.
    bool unchanged(const RemoteEntry& seen) const;
    // Whether `listed`, from a listing just taken, still shows `seen`. Where
    // the listing describes the entry otherwise than the single look that
    // gave `seen`, a look like that one decides.
    bool stillShows(const std::optional<RemoteEntry>& listed, const RemoteEntry& seen) const;

private:
    const CurlTransport& transport_;
    const RemotePath& folder_;
    const Connection& connection_;
    CancellationToken& token_;
};

} // namespace tervalane
