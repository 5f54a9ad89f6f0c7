// A recorded clean-up of older publication snapshots. Each snapshot first
// moves into the operation's own folder; its removal is saved as authorized
// before the unlink, so a rerun can tell a file it removed from one that went
// missing. The revisions are marked only in the final save, so every rerun
// works out the same snapshots as the first run.
#include "remote-edit/LocalOperationRun.h"
#include "remote-edit/RemoteEditFile.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <unistd.h>

namespace tervalane::remoteEdit {

namespace {

[[noreturn]] void invalidRecord() {
    throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::invalidRecord);
}

bool authorized(const LocalOperation& operation, const Uuid& id) {
    return std::find(operation.removalAuthorized.begin(), operation.removalAuthorized.end(), id) !=
           operation.removalAuthorized.end();
}

void removeSnapshot(LocalOperationRun& run, const Uuid& id) {
    RemoteEdit& edit = run.edit;
    LocalOperation& operation = run.operation;
    const LocalFileProof* proof = proofAt(operation.files, LocalLocation::snapshot(id));
    const auto& revisions = *edit.publishedRevisions;
    const auto revision =
        std::find_if(revisions.begin(), revisions.end(),
                     [&](const PublishedRevision& r) { return r.snapshot.id == id; });
    if (!proof || revision == revisions.end() || proof->sha256 != revision->snapshot.sha256 ||
        proof->size != revision->snapshot.size)
        invalidRecord();

    const LocalLocation cleaningAt = LocalLocation::cleaning(operation.id, id);
    const std::string cleaning = edit.prepareDirectory(cleaningAt);
    const std::string snapshot = edit.localURL(proof->location);
    if (RemoteEdit::exists(snapshot)) {
        if (RemoteEdit::exists(cleaning))
            throw RemoteEditManagementFailure::retained(cleaning);
        edit.check(*proof, std::nullopt, std::nullopt, false, run.token);
        run.cancellationPoint();
        run.move(snapshot, cleaning);
    }
    if (RemoteEdit::exists(cleaning)) {
        edit.check(*proof, cleaningAt, std::nullopt, true, run.token);
        if (!authorized(operation, id)) {
            operation.removalAuthorized.push_back(id);
            edit.localOperation = operation;
            run.save();
        }
        edit.check(*proof, cleaningAt, std::nullopt, true, run.token);
        run.cancellationPoint();
        if (::unlink(cleaning.c_str()) != 0)
            throw TervalaneError::localIO(errno);
        run.tell(LocalOperationStep::unlinked, cleaning);
        RemoteEdit::syncDirectory(parentFolder(cleaning));
    } else if (!authorized(operation, id)) {
        throw RemoteEditManagementFailure::retained(cleaning);
    }
    (void)::rmdir(parentFolder(cleaning).c_str());
    (void)::rmdir(parentFolder(snapshot).c_str());
}

} // namespace

RemoteEdit::LocalManagementResult runCleanPublications(LocalOperationRun& run) {
    RemoteEdit& edit = run.edit;
    const LocalOperation& operation = run.operation;
    edit.rootMatches(operation.root);
    if (!edit.finished || !edit.publishedRevisions || edit.publishedRevisions->empty())
        invalidRecord();
    const PublishedRevision latest = edit.publishedRevisions->back();
    // Keyed by the upper-case text, which is the order they are taken in.
    std::map<std::string, Uuid> eligible;
    for (std::size_t i = 0; i + 1 < edit.publishedRevisions->size(); ++i) {
        const PublishedRevision& revision = (*edit.publishedRevisions)[i];
        if (!revision.localSnapshotRemoved.value_or(false))
            eligible.emplace(revision.snapshot.id.text(), revision.snapshot.id);
    }
    for (const Uuid& id : operation.removalAuthorized)
        if (!eligible.contains(id.text()))
            invalidRecord();

    {
        const RemoteEditFile file(edit.file("Publications/" + latest.snapshot.id.text()),
                                  latest.snapshot.size);
        if (file.digest(run.token) != latest.snapshot.sha256)
            throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy);
    }
    for (const auto& [text, id] : eligible)
        removeSnapshot(run, id);

    for (PublishedRevision& revision : *edit.publishedRevisions)
        if (eligible.contains(revision.snapshot.id.text()))
            revision.localSnapshotRemoved = true;
    edit.localOperation.reset();
    // Once the journal is gone no rerun would remove these folders, and the
    // folder check would refuse clean-up and the Trash over them for good; a
    // rerun before the save does not need them.
    edit.removeEmptyOperationDirectories(operation.id);
    run.save();
    edit.removeEmptyOperationDirectories(operation.id);
    return {edit, std::nullopt,
            "Removed older local published versions. The latest version and every server backup "
            "were kept."};
}

} // namespace tervalane::remoteEdit
