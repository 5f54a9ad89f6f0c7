/*
 * Starts a clean-up of older published snapshots. The review is proven under the lease, a journal
 * entry with the root and the file proofs is saved, and only then is the work handed to
 * resumeLocalOperation. The lease comes first and is held until the return, so proving, saving and
 * running all happen under it.
 */
#include "remote-edit/LocalOperationRun.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "remote-edit/RemoteEditPublicationLease.h"
#include "store/SiteStore.h"

namespace tervalane {

RemoteEdit RemoteEdit::cleanOldPublications(const LocalManagementReview& review, SiteStore& store,
                                            CancellationToken& token,
                                            const LocalStepObserver& observer) const {
    const RemoteEditPublicationLease lease(store.databaseIdentity(), *this);
    validate(review, store, token);
    if (!review.canCleanOldPublications || localOperation || !review.root)
        throw RemoteEditManagementFailure::unavailable(review.cleanupUnavailableReason.value_or(
            "There are no eligible older local published versions."));
    // The journal goes into a copy, so a save that throws leaves this object without a pending
    // operation.
    RemoteEdit recorded = *this;
    recorded.localOperation = LocalOperation{
        Uuid::random(), LocalOperation::Kind::cleanPublications, *review.root, review.files, {},
        std::nullopt};
    recorded.save(store);
    if (observer)
        observer(LocalOperationStep::saved, {});
    const LocalManagementResult result =
        recorded.resumeLocalOperation(store, token, nativeTrash, observer);
    if (!result.edit)
        throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::invalidRecord);
    return *result.edit;
}

} // namespace tervalane
