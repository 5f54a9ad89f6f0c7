/*
 * Starts and steers the runs of a recorded local operation. finishLocalRecovery() takes the
 * publication lease and hands over to resumeLocalOperation(), which checks the record and picks
 * the routine for its kind. Those routines share the helpers here, which report a rename or save
 * to the observer only once it has succeeded.
 */
#include "remote-edit/LocalOperationRun.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "remote-edit/RemoteEditPublicationLease.h"
#include "store/SiteStore.h"
#include "transport/CancellationToken.h"
#include "transport/TervalaneError.h"

namespace tervalane {

namespace remoteEdit {

void LocalOperationRun::cancellationPoint() const {
    if (token.isCancelled())
        throw TervalaneError(TervalaneError::Case::cancelled);
}

void LocalOperationRun::move(const std::string& from, const std::string& to) const {
    RemoteEdit::moveExclusive(from, to);
    tell(LocalOperationStep::renamed, to);
}

void LocalOperationRun::save() const {
    edit.save(store);
    tell(LocalOperationStep::saved);
}

std::string parentFolder(const std::string& path) {
    // "/a/b" gives "/a"; "/a", with its slash at 0, and "a", with none, both give "/".
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

const LocalFileProof* proofAt(const std::vector<LocalFileProof>& files,
                              const LocalLocation& location) {
    // The pointer refers into files and is valid only while that vector is left unchanged.
    for (const LocalFileProof& proof : files)
        if (proof.location == location)
            return &proof;
    return nullptr;
}

LocalLocation baselineLocation(const RemoteEdit& edit) {
    if (edit.publishedRevisions && !edit.publishedRevisions->empty())
        return LocalLocation::snapshot(edit.publishedRevisions->back().snapshot.id);
    return LocalLocation::original();
}

} // namespace remoteEdit

RemoteEdit::LocalManagementResult
RemoteEdit::resumeLocalOperation(SiteStore& store, CancellationToken& token,
                                 const TrashFunction& trash,
                                 const LocalStepObserver& observer) const {
    currentForLocalOperation(store, token);
    if (!localOperation)
        throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::invalidRecord);
    validateLifecycle();
    // The run works on copies of the record and its entry, as this object is const. Progress made
    // in operation reaches the store only after it is put back into edit.localOperation and saved.
    remoteEdit::LocalOperationRun run{*this, *localOperation, store, token, observer};
    switch (run.operation.kind) {
    case LocalOperation::Kind::discard:
        return remoteEdit::runDiscard(run);
    case LocalOperation::Kind::cleanPublications:
        return remoteEdit::runCleanPublications(run);
    case LocalOperation::Kind::trash:
        break;
    }
    return remoteEdit::runTrash(run, trash);
}

RemoteEdit::LocalManagementResult
RemoteEdit::finishLocalRecovery(SiteStore& store, CancellationToken& token,
                                const TrashFunction& trash,
                                const LocalStepObserver& observer) const {
    // Held until the resumed run returns. resumeLocalOperation() takes no lease itself, so its
    // callers must hold one.
    const RemoteEditPublicationLease lease(store.databaseIdentity(), *this);
    currentForLocalOperation(store, token);
    // resumeLocalOperation() would refuse this state as an invalid record; testing it here gives
    // the user a plain reason.
    if (!localOperation)
        throw RemoteEditManagementFailure::unavailable(
            "This copy has no interrupted local operation.");
    return resumeLocalOperation(store, token, trash, observer);
}

} // namespace tervalane
