#pragma once

#include "store/TransferRecord.h"
#include "sync/SyncReview.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/RemotePath.h"

#include <optional>
#include <string>

namespace tervalane {

// The blocking steps of applying a reviewed folder sync, each proving again
// what it acts on. They run off the main thread, one entry after another;
// the workspace checks its own state between them. Nothing here removes or
// replaces a file: a replaced local file is kept by the receive's backup, a
// replaced server file by the upload runner's numbered backup.
namespace syncApply {

// The review's local root, activated through its grant, once the folders
// captured again match the review exactly (changedSource otherwise). The
// capture's own failures are passed on.
std::string requireUnchanged(const SyncReview& review, const Connection& connection,
                             CancellationToken& token);

// Where one entry goes: its parent folder on this computer (below root) and
// on the server. unsafeName when the local parent would leave root.
struct Parents {
    std::string local;
    RemotePath remote;
};
Parents parentsOf(const SyncReview& review, const std::string& root,
                  const SyncReview::Entry& entry);

// The download of one entry: none for an entry without a server item, and
// for a server folder, which is created here with mode 0700 in the local
// parent reached from root without following a link. Otherwise the queued
// record, approved to replace the reviewed local file of a version pair.
// changedSource when the server entry is gone or changed, when the record's
// folder is not the one reached from root, or when a version pair has no
// local identity; localIO for a local folder that cannot be created.
std::optional<TransferRecord> prepareDownload(const SyncReview::Entry& entry,
                                              const std::string& root, const Parents& parents,
                                              const Connection& connection,
                                              CancellationToken& token);

// The proof before uploading one entry: none for an entry without a local
// item, and for a local folder, which is created on the server here
// (destinationExists when the server parent lists that name). The local path
// of a file still identical to the reviewed one, which the caller then turns
// into a one-file batch. changedSource when the local item is no longer the
// reviewed one.
std::optional<std::string> proveUpload(const SyncReview::Entry& entry, const std::string& root,
                                       const Parents& parents, const Connection& connection,
                                       CancellationToken& token);

} // namespace syncApply

} // namespace tervalane
