/*
 * Prepares and records the discarding of local changes, then hands the run to
 * resumeLocalOperation. The baseline is copied to a Replacement place under a fresh operation id,
 * and a journal with the proofs of Working, baseline and Replacement is saved while Working is
 * still untouched. A failure up to that save takes back what was made here; after it the
 * Replacement belongs to the recorded operation.
 */
#include "remote-edit/LocalOperationRun.h"
#include "remote-edit/RemoteEditFile.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "remote-edit/RemoteEditPublicationLease.h"
#include "store/SiteStore.h"

#include <unistd.h>

namespace tervalane {

RemoteEdit RemoteEdit::discardChanges(const LocalManagementReview& review, SiteStore& store,
                                      CancellationToken& token,
                                      const LocalStepObserver& observer) const {
    const RemoteEditPublicationLease lease(store.databaseIdentity(), *this);
    validate(review, store, token);
    const auto unavailable = [&] {
        return RemoteEditManagementFailure::unavailable(
            review.discardUnavailableReason.value_or("This copy has no changes to discard."));
    };
    if (!review.canDiscard || localOperation || !review.root)
        throw unavailable();
    const LocalFileProof* working = remoteEdit::proofAt(review.files, LocalLocation::working());
    if (!working)
        throw unavailable();
    const LocalFileProof* baseline =
        remoteEdit::proofAt(review.files, remoteEdit::baselineLocation(*this));
    if (!baseline)
        throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy);

    LocalOperation operation;
    operation.id = Uuid::random();
    operation.kind = LocalOperation::Kind::discard;
    operation.root = *review.root;
    // The place is derived from the new id, "LocalOperations/<id>/Replacement", so it is not
    // shared with an earlier discard.
    const LocalLocation replacementAt = LocalLocation::replacement(operation.id);
    std::unique_ptr<RemoteEditFile> made;
    // The folders made for the Replacement would otherwise stay behind when
    // the copy fails, and the folder check of every later review would then
    // refuse clean-up and the Trash over them.
    try {
        made = copy(*baseline, prepareDirectory(replacementAt), std::nullopt, token);
    } catch (...) {
        removeEmptyOperationDirectories(operation.id);
        throw;
    }
    RemoteEdit recorded = *this;
    try {
        const RemoteEditFile file(localURL(replacementAt));
        // runDiscard needs exactly these three proofs and finds them by location, not by position.
        operation.files = {
            *working, *baseline, {replacementAt, file.identity(), file.size(), file.digest(token)}};
        // copy synced the contents but not the folder entry. That entry must be durable before a
        // saved record refers to it.
        syncDirectory(remoteEdit::parentFolder(made->url()));
        // The first validation is older than the copy; a change made since then must stop the
        // discard before the journal is saved.
        validate(review, store, token);
        recorded.localOperation = operation;
        recorded.save(store);
    } catch (...) {
        try {
            made->check();
            (void)::unlink(made->url().c_str());
        } catch (const std::exception&) {
            // No longer the file the copy made: it is not ours to remove.
        }
        removeEmptyOperationDirectories(operation.id);
        throw;
    }
    // Drops only the handle. The file stays on disk for runDiscard to move into Working.
    made.reset();
    if (observer)
        observer(LocalOperationStep::saved, {});
    const LocalManagementResult result =
        recorded.resumeLocalOperation(store, token, nativeTrash, observer);
    if (!result.edit)
        throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::invalidRecord);
    return *result.edit;
}

} // namespace tervalane
