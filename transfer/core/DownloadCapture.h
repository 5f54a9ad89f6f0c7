#pragma once

#include "store/FolderGrant.h"
#include "store/TransferRecord.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/CurlTransport.h"
#include "transport/RemoteEntry.h"
#include "transport/RemotePath.h"

#include <string>

namespace tervalane::downloadRecord {

// A new queued record for downloading the server file `entry` of folder
// `parent` into the local folder `directory`, which it is granted. Completes
// an entry of a names-only listing by inspection, and inspects a file listed
// without modification text for its size and time. Whether the local name is
// free is not its concern. Throws TervalaneError (symbolicLink for a link,
// unknownSize for anything else but a file of known size, changedSource when
// the server's size no longer matches, the inspection's errors) and the
// grant's errors; blocks on the server.
TransferRecord capture(const RemoteEntry& entry, const RemotePath& parent,
                       const Connection& connection, const std::string& directory,
                       CancellationToken& cancellation);
// The same into a folder already granted, for the files of one folder;
// look, when given, is the single look at the entry already taken with the
// other files of its folder.
TransferRecord capture(const RemoteEntry& entry, const RemotePath& parent,
                       const Connection& connection, const FolderGrant& destination,
                       CancellationToken& cancellation,
                       const CurlTransport::EntryLook* look = nullptr);

} // namespace tervalane::downloadRecord
