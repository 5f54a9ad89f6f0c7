#pragma once

#include "transfer/core/FinderDownloadProgress.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/CurlTransport.h"
#include "transport/RemoteEntry.h"
#include "transport/RemotePath.h"

#include <cstddef>
#include <string>

// Writes one server item, a file or a whole folder tree, to a local
// destination that does not exist yet. The tree is built in a hidden
// ".tervalane-promise-" folder beside the destination, proved against the
// server before and after, and published with one rename that never replaces
// anything; nothing appears at the destination before that rename and the
// hidden folder goes on every way out. Blocking; throws TervalaneError.
namespace tervalane::FinderTransfer {

constexpr std::size_t maximumItems = 100'000;
// Folder levels below the item itself (depth 0).
constexpr int maximumDepth = 128;

// destination: an absolute path whose folder has no symbolic link in it; its
// last component is the name the item gets. progress, when given, receives
// the byte counts of every file. itemLimit stands for maximumItems.
void write(const RemoteEntry& item, const RemotePath& from, const std::string& destination,
           const Connection& connection, CancellationToken& token,
           FinderDownloadProgress* progress = nullptr, std::size_t itemLimit = maximumItems);

} // namespace tervalane::FinderTransfer
