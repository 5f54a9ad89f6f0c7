#pragma once

#include "store/SiteStore.h"
#include "store/TransferRecord.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"

// Runs one saved download of the queue to a published local file. The bytes
// land in the record's own partial file beside the destination, which
// survives failures and launches and is resumed from its size under an
// exclusive non-blocking lock; the server proves the bytes already there, the
// whole file is compared when resumed or when no server time is known, and the
// partial is published by renames that never replace anything. An approved
// replacement first moves the existing file to its backup name. The record is
// saved as committing before the first rename and completed only after the
// last folder sync, so the next attempt finishes or verifies a publication a
// crash interrupted, and a destination another file took meanwhile becomes a
// filename conflict with the partial kept.
namespace tervalane::downloadRecord {

// The attempt works on the saved record with record.id; the server file that
// record names is looked at meanwhile, which the attempt's first check of the
// server uses when the saved record names the same file. Returns the
// final record as saved. A paused or cancelled queue entry, or a cancelled
// token, is `cancelled` before any file is touched; a record whose entry is
// gone still runs. Throws TervalaneError, StoreFailure or the store's error;
// a partial that holds received bytes is never removed on failure. Blocks;
// runs on a worker thread.
TransferRecord receive(const TransferRecord& record, const Connection& connection, SiteStore& store,
                       CancellationToken& cancellation);

} // namespace tervalane::downloadRecord
