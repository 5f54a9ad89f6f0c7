/*
 * Covers the start of an upload batch: running a new one straight through, or ending one that is
 * still queued. Neither changes an existing batch object, as run() works on the batch it prepares
 * and the cancellation returns a changed copy.
 */
#include "store/RecordKinds.h"
#include "store/StoreFailure.h"
#include "transfer/core/UploadBatch.h"
#include "transfer/core/UploadCheckpoints.h"

namespace tervalane {

void UploadBatch::run(const std::vector<std::string>& sources, const std::string& root,
                      const RemotePath& destination, const std::optional<std::string>& name,
                      bool keepBoth, const Connection& connection, SiteStore& store,
                      CancellationToken& token, const Update& update) {
    // The batch is already stored when resume() begins; if prepare() throws, resume() is not
    // called.
    prepare(sources, root, destination, name, keepBoth, connection, store, token)
        .resume(connection, store, token, update);
}

UploadBatch UploadBatch::cancelBeforeStarting(SiteStore& store, const std::string& reason) const {
    if (state != "Queued")
        throw StoreFailure(StoreFailure::Case::invalidRecord);
    UploadBatch cancelled = *this;
    cancelled.state = "Cancelled";
    cancelled.details = reason;
    cancelled.plan.reset();
    cancelled.recovery.reset();
    cancelled.lastStep.reset();
    cancelled.progressID.reset();
    cancelled.activeName.reset();
    cancelled.activeSize.reset();
    cancelled.progress.reset();
    // Saved before the copy is returned, so a caller that gets the cancelled batch knows the save
    // did not throw.
    saveUploadCheckpoint(store, cancelled, {}, recordKind::uploadItems(id));
    return cancelled;
}

} // namespace tervalane
