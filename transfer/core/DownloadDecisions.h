#pragma once

#include "store/FileIdentity.h"
#include "store/TransferRecord.h"
#include "transfer/core/FileReplacementRule.h"

#include <optional>
#include <string>

// The decisions a saved download needs when its local name is taken, or when
// the user gives it up. Each returns a changed copy for the caller to save and
// never saves; a thrown error leaves the caller's record as it was. A record in
// a state the decision does not accept is StoreFailure.invalidRecord before
// anything is touched. Blocking file-system work on the caller's thread.
namespace tervalane::downloadRecord {

// Waiting for a filename decision (failed with a name conflict, nothing being
// published) → paused under the new local name: `rename`, or else the first
// free copy name of the server's file name. unsafeName for a name that is not
// one safe component; destinationExists for one over 255 bytes, one of our
// own ".tervalane-" names or one already in the folder.
TransferRecord resolvingConflict(const TransferRecord& record,
                                 const std::optional<std::string>& rename);

// Queued with the identity of the local file the caller reviewed, or failed
// with a name conflict → the rule's decision: replace (the existing file to be
// kept under a free copy name; queued with `reviewed`, else paused) or keep
// (cancelled). changedSource when the local name is not a regular file or no
// longer the reviewed one; unknownComparison when the rule needs a date or
// size nobody knows.
TransferRecord approvingReplacement(const TransferRecord& record, FileReplacementRule rule,
                                    const std::optional<FileIdentity>& reviewed);

// At rest (paused, cancelled or failed) with a partial file → cancelled, the
// partial removed by way of its ".tervalane-discard-" name, so an interrupted
// discard finishes on the next call. invalidStage when a name holds a file
// that is not the record's own, which is left where it was.
TransferRecord discardingPartial(const TransferRecord& record);

} // namespace tervalane::downloadRecord
