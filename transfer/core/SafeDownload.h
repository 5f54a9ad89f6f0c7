#pragma once

#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/CurlTransport.h"
#include "transport/RemoteEntry.h"
#include "transport/RemotePath.h"

#include <cstdint>
#include <functional>
#include <string>

// One-shot downloads (previews, file-manager drags, the first copy of a remote
// edit) that never replace, truncate or follow anything already there. The
// bytes land in an exclusive ".tervalane-partial-" file beside the
// destination, which is checked for size, synced, checked against the server
// once more and only then renamed to its name by a rename that refuses a taken
// name. Whatever fails, the partial is removed while its name is still the file
// we made. Blocking; throws TervalaneError.
namespace tervalane::SafeDownload {

// Given the partial file's descriptor; writes exactly the expected bytes.
using Receive = std::function<void(int partial)>;
// Fails when the source is no longer the one being received.
using Revalidate = std::function<void()>;
// Given the folder and the published file; both descriptors are valid only
// during the call, so a caller that keeps the file duplicates the descriptor.
using DidPublish = std::function<void(int folder, int file)>;

// The local core: directory must be absolute and free of symbolic links, name
// one safe component that is not one of our own temporary names.
void run(const std::string& directory, const std::string& name, std::int64_t expected,
         const CancellationToken& cancellation, const Receive& receive,
         const Revalidate& revalidate, const DidPublish& didPublish = {});

// The server file `entry` of folder `parent` into directory under its own name.
// The entry is proven against the server before and after receiving; without
// a modification time the received bytes are compared with a second read. A
// link is refused (symbolicLink), as is anything else but a file of known size.
void fetch(const RemoteEntry& entry, const RemotePath& parent, const std::string& directory,
           const Connection& connection, const CurlTransport& transport,
           CancellationToken& cancellation, const DidPublish& didPublish = {});

} // namespace tervalane::SafeDownload
