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
// (SFTP's attributes, MLST), and proves a name free where the server says
// for certain that it holds none (SFTP). What only the whole folder can
// show (an identity no other entry carries, a name free on FTP or under too
// many equivalent spellings) stays with StageListing.
class StageLook {
public:
    StageLook(const CurlTransport& transport, const RemotePath& folder,
              const Connection& connection, CancellationToken& token);

    // The entry of this name alone when the server gives it and it is what
    // `holds` asks; none otherwise, and then only a listing can tell.
    std::optional<RemoteEntry> holding(std::string_view name,
                                       const std::function<bool(const RemoteEntry&)>& holds) const;
    // Whether the server says for certain that the folder holds no entry of
    // exactly this name; false whenever it cannot tell.
    bool absent(std::string_view name) const;
    // Whether it says so for every canonically equivalent spelling of the
    // name, each looked at alone (the names a listing would show "named
    // like" it); false whenever one look cannot tell or finds an entry.
    bool freeUnderEverySpelling(std::string_view name) const;
    // Whether the folder's entry of `seen`'s name is still `seen`, judged
    // like with like: the single look when it shows `seen` again, otherwise
    // the listing.
    bool unchanged(const RemoteEntry& seen) const;
    // Whether `listed`, from a listing just taken, still shows `seen`. Where
    // the listing describes the entry otherwise than the single look that
    // gave `seen`, a look like that one decides.
    bool stillShows(const std::optional<RemoteEntry>& listed, const RemoteEntry& seen) const;

private:
    // Stands for the entry of this name before it is seen: its identity is
    // its bytes in the site's encoding, as a listing would give them.
    RemoteEntry named(std::string_view name) const;

    const CurlTransport& transport_;
    const RemotePath& folder_;
    const Connection& connection_;
    CancellationToken& token_;
};

} // namespace tervalane
