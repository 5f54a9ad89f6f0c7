#pragma once

#include "store/FileIdentity.h"
#include "store/TransferRecord.h"
#include "sync/FolderComparison.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/RemoteEntry.h"
#include "transport/RemotePath.h"

#include <optional>
#include <string>
#include <vector>

namespace tervalane {

// The compared trees of one local folder and one server folder on which a
// folder sync is decided, with what identifies every compared item later:
// the server's listing entry and the local file identity.
struct SyncReview {
    struct Entry {
        FolderComparison::Node node;
        // Absent when the server has no entry at this path.
        std::optional<RemoteEntry> remote;
        // Absent when this computer has no entry at this path.
        std::optional<FileIdentity> localIdentity;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The local root folder, absolute and standardized.
    std::string local;
    RemotePath remote;
    TransferRecord::Endpoint endpoint;
    bool recursive = false;
    bool showHidden = false;
    // One per node, in the walk's order.
    std::vector<Entry> entries;

    // Compares the local folder (already accessible: the caller activates its
    // grant) with the server folder, listing the server through connection.
    // Local folders are opened from the root one component at a time without
    // following any link, and their entries examined without following links
    // either. Blocks for the whole walk; cancelling the token from another
    // thread stops it. Throws TervalaneError: cancelled, listingTooLarge,
    // unsafeName (a name that is no valid component, local names that are not
    // UTF-8 included, or a folder that became a link), malformedListing,
    // localIO with the errno of a local folder or entry that cannot be read,
    // or a listing error of the server. No partial review.
    static SyncReview capture(const std::string& local, const RemotePath& remote,
                              const Connection& connection, bool showHidden, bool recursive,
                              CancellationToken& token);
};

} // namespace tervalane
