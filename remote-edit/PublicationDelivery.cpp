#include "remote-edit/Publication.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "transfer/core/StagedUpload.h"
#include "transport/TervalaneError.h"

// Steps 16 to 23 of a publication: one sequence for a fresh publication and
// for every continuation. Nothing between the last checkpoint and the final
// save is journaled: the first listing tells how far an earlier attempt got,
// and each name it finds is proven before it is relied on:
// - R1: the recorded backup is there, so the old file was moved aside; with
//   the target there and the draft gone, both renames were done.
// - R2: under a new name, with publishing recorded, the target there and the
//   draft gone, the draft was renamed.
// - R3: the draft is there; it is this publication's only when the stage was
//   recorded as publishing, and it is then proven rather than sent again.
// - R4: otherwise the staged upload continues from the recorded stage.

namespace tervalane::remoteEdit {

namespace {

using Case = TervalaneError::Case;

[[noreturn]] void fail(Case kind) {
    throw TervalaneError(kind);
}

} // namespace

RemoteEdit Publication::deliverAndSwap(const std::vector<RemoteEntry>& first) {
    if (!edit_.draft)
        fail(Case::invalidStage);
    source_ = working_.get();
    if (const std::optional<PublicationSnapshot>& snapshot = edit_.publicationSource) {
        snapshotSource_ = std::make_unique<RemoteEditFile>(
            edit_.file(LocalLocation::snapshot(snapshot->id).directory()), snapshot->size);
        if (snapshotSource_->digest(token_) != snapshot->sha256)
            throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy);
        source_ = snapshotSource_.get();
    }
    const std::string draft = *edit_.draft;
    const bool publishing = edit_.publishing.value_or(false);

    const bool targetPresent = lookup(target_, first).has_value();
    const bool draftPresent = lookup(draft, first).has_value();
    if (edit_.backup && lookup(*edit_.backup, first)) {
        verifyRemote(*edit_.backup, *baseline_);
        if (targetPresent && !draftPresent)
            return complete(verifyRemote(target_, *source_));
    } else if (!sameName_ && publishing && targetPresent && !draftPresent) {
        return complete(verifyRemote(target_, *source_));
    }

    if (draftPresent) {
        // A name this publication did not place there is somebody else's.
        if (!publishing)
            fail(Case::destinationExists);
    } else {
        // A copy: every checkpoint replaces the record's stage.
        const std::optional<StagedUpload> previous = edit_.stage;
        StagedUpload::deliver(
            parent_, draft, previous, publishing, connection_, source_->descriptor(),
            source_->size(), token_, [this] { checkSource(); },
            [this](const StagedUpload& stage, bool isPublishing) {
                edit_.stage = stage;
                edit_.publishing = isPublishing;
                edit_.save(store_);
                observe(isPublishing ? PublicationStep::publishingCheckpoint
                                     : PublicationStep::stagedCheckpoint);
            });
        observe(PublicationStep::draftPlaced);
    }

    verifyRemote(draft, *source_);
    checkSource();
    if (edit_.backup)
        moveTargetAside();
    return placeTarget();
}

// Step 21: the server file goes to the backup name, unless an earlier
// attempt already moved it there.
void Publication::moveTargetAside() {
    const std::string& backup = *edit_.backup;
    throwIfCancelled();
    const std::vector<RemoteEntry> listing = list();
    if (lookup(backup, listing)) {
        verifyRemote(backup, *baseline_);
        return;
    }
    const std::optional<RemoteEntry> current = lookup(target_, listing);
    if (!current || !(*current == expected_))
        fail(Case::changedSource);
    verifyRemote(target_, *baseline_);
    throwIfCancelled();
    if (lookup(backup, list()))
        fail(Case::destinationExists);
    rename(target_, backup);
    observe(PublicationStep::backupPlaced);
    verifyRemote(backup, *baseline_);
}

// Step 22: the draft takes the target name once that name is free.
RemoteEdit Publication::placeTarget() {
    throwIfCancelled();
    if (lookup(target_, list()))
        fail(Case::destinationExists);
    checkSource();
    rename(*edit_.draft, target_);
    observe(PublicationStep::targetPlaced);
    return complete(verifyRemote(target_, *source_));
}

// Step 23.
RemoteEdit Publication::complete(const RemoteEntry& published) {
    checkSource();
    if (const std::optional<PublicationSnapshot>& snapshot = edit_.publicationSource) {
        if (!edit_.publishedRevisions)
            edit_.publishedRevisions.emplace();
        for (const PublishedRevision& revision : *edit_.publishedRevisions)
            if (revision.snapshot.id == snapshot->id)
                fail(Case::invalidStage);
        edit_.publishedRevisions->push_back({*snapshot, published, edit_.backup, std::nullopt});
    }
    edit_.finished = true;
    edit_.detail =
        edit_.backup ? "Published. Previous version: " + *edit_.backup : "Published as " + target_;
    edit_.save(store_);
    observe(PublicationStep::completed);
    return edit_;
}

} // namespace tervalane::remoteEdit
