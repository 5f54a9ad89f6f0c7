/*
 * Begins a move to Trash: under the lease it validates the review, journals the operation and then
 * runs it just as a recovery would.
 */
#include "remote-edit/LocalOperationRun.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditPublicationLease.h"
#include "store/SiteStore.h"

namespace tervalane {

RemoteEdit::LocalManagementResult
RemoteEdit::moveWorkingCopyToTrash(const LocalManagementReview& review, SiteStore& store,
                                   CancellationToken& token, const TrashFunction& trash,
                                   const LocalStepObserver& observer) const {
    const RemoteEditPublicationLease lease(store.databaseIdentity(), *this);
    validate(review, store, token);
    // The fallback text covers a review that found no changes but had no root, which leaves its
    // reason empty.
    if (!review.canMoveToTrash || localOperation || !review.root)
        throw RemoteEditManagementFailure::unavailable(review.cleanupUnavailableReason.value_or(
            "Only a verified clean working copy can be moved to Trash."));
    checkTree(review.files, folder(), *review.root, token);
    RemoteEdit recorded = *this;
    recorded.localOperation = LocalOperation{
        Uuid::random(), LocalOperation::Kind::trash, *review.root, review.files, {}, std::nullopt};
    // The entry must be stored before the folder moves, or an interruption would leave nothing to
    // resume. The run then continues on recorded, since this object has no localOperation and
    // would be refused.
    recorded.save(store);
    if (observer)
        observer(LocalOperationStep::saved, {});
    return recorded.resumeLocalOperation(store, token, trash, observer);
}

} // namespace tervalane
