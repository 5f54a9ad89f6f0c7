// A recorded discard: Working moves to the discarded copy's place, the
// Replacement moves into Working, and only then is the record saved. Until
// that one save the files alone show how far a run got, so every step first
// looks where its file is and proves it before moving it.
#include "remote-edit/LocalOperationRun.h"
#include "remote-edit/RemoteEditFile.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditOpenFailure.h"

#include <algorithm>

namespace tervalane::remoteEdit {

namespace {

[[noreturn]] void invalidRecord() {
    throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::invalidRecord);
}

} // namespace

RemoteEdit::LocalManagementResult runDiscard(LocalOperationRun& run) {
    RemoteEdit& edit = run.edit;
    const LocalOperation& operation = run.operation;
    const LocalLocation replacementAt = LocalLocation::replacement(operation.id);
    if (operation.files.size() != 3)
        invalidRecord();
    const LocalFileProof* working = proofAt(operation.files, LocalLocation::working());
    const LocalFileProof* replacement = proofAt(operation.files, replacementAt);
    const auto other = std::find_if(
        operation.files.begin(), operation.files.end(), [&](const LocalFileProof& proof) {
            return proof.location != LocalLocation::working() && proof.location != replacementAt;
        });
    if (!working || !replacement || other == operation.files.end())
        invalidRecord();
    const LocalFileProof& baseline = *other;
    if (baseline.location != baselineLocation(edit) || replacement->size != baseline.size ||
        replacement->sha256 != baseline.sha256)
        invalidRecord();

    edit.rootMatches(operation.root);
    edit.check(baseline, std::nullopt, std::nullopt, false, run.token);
    const LocalLocation discardedAt = LocalLocation::discarded(operation.id);
    const std::string discarded = edit.prepareDirectory(discardedAt);
    const std::string workingURL = edit.localURL(LocalLocation::working());
    const std::string replacementURL = edit.localURL(replacementAt);

    if (!RemoteEdit::exists(discarded)) {
        edit.check(*working, std::nullopt, std::nullopt, false, run.token);
        edit.check(*replacement, std::nullopt, std::nullopt, false, run.token);
        run.cancellationPoint();
        run.move(workingURL, discarded);
    }
    edit.check(*working, discardedAt, std::nullopt, true, run.token);
    if (!RemoteEdit::exists(workingURL)) {
        edit.check(*replacement, std::nullopt, std::nullopt, false, run.token);
        run.cancellationPoint();
        run.move(replacementURL, workingURL);
    }
    edit.check(*replacement, LocalLocation::working(), std::nullopt, true, run.token);
    if (RemoteEdit::exists(replacementURL))
        throw RemoteEditManagementFailure::retained(discarded);

    const RemoteEditFile kept(discarded);
    const LocalFileProof keptProof{discardedAt, kept.identity(), kept.size(),
                                   kept.digest(run.token)};
    std::vector<DiscardedLocalCopy> copies =
        edit.discardedCopies.value_or(std::vector<DiscardedLocalCopy>{});
    if (std::any_of(copies.begin(), copies.end(),
                    [&](const DiscardedLocalCopy& copy) { return copy.id == operation.id; }))
        invalidRecord();
    copies.push_back({operation.id, keptProof});
    edit.discardedCopies = std::move(copies);
    edit.localOperation.reset();
    edit.detail = edit.finished ? "Local changes discarded. Latest published version restored."
                                : "Local changes discarded. Original downloaded version restored.";
    // Once the journal is gone no rerun would remove these folders, and the
    // folder check would refuse clean-up and the Trash over them for good; a
    // rerun before the save does not need them.
    edit.removeEmptyOperationDirectories(operation.id);
    run.save();
    edit.removeEmptyOperationDirectories(operation.id);
    return {edit, discarded,
            "Discarded changes. The previous local bytes are kept in the working copy\u2019s "
            "recovery folder."};
}

} // namespace tervalane::remoteEdit
