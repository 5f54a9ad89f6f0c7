/*
 * Measures the local files of an edit and works out from them whether export, discard, cleanup of
 * old publications and a move to Trash are open. Proofs of identity, size and digest pile up in
 * review.files while three flags record how far the inspection got. A failed inspection becomes a
 * reason text in the result, whereas cancellation throws. Later steps such as
 * moveWorkingCopyToTrash() take the finished review as their list of expected files.
 */
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditFile.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "transport/CancellationToken.h"
#include "transport/TervalaneError.h"

namespace tervalane {

namespace {

const char* const changedReason =
    "Save or discard the local changes before cleaning up this working copy.";
const char* const unsettledReason = "A pending or older unverified publication must be resolved "
                                    "first. Its working copy and server files are kept.";

// Shared by the checks below for a file that is absent or whose size or digest differs from the
// record.
void unavailableCopy() {
    throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy);
}

} // namespace

RemoteEdit::LocalManagementReview
RemoteEdit::localManagementReview(SiteStore& store, CancellationToken& token) const {
    // Reads the file afresh on each call, so two proofs of one location can differ if it was
    // edited in between.
    const auto prove = [&](const LocalLocation& location) {
        const RemoteEditFile file(localURL(location));
        return LocalFileProof{location, file.identity(), file.size(), file.digest(token)};
    };
    // Once the token is cancelled, whatever the step threw is replaced by cancelled. Without this,
    // a read broken off by the user would end up as a reason text in the review.
    const auto cancelledOr = [&](auto&& step) {
        try {
            step();
            return true;
        } catch (const std::exception&) {
            if (token.isCancelled())
                throw TervalaneError(TervalaneError::Case::cancelled);
            throw;
        }
    };

    currentForLocalOperation(store, token);
    // The values are positional, so they must stay in the field order of LocalManagementReview.
    LocalManagementReview review{*this, original_.name(),           {}, 0, false, false, false,
                                 false, localOperation.has_value(), 0,  0, {},    {},    {},
                                 {}};
    // An unreadable working file is tolerated here: the review is still returned, with export off,
    // and the inspection below ends in unavailableCopy().
    std::optional<LocalFileProof> working;
    try {
        working = prove(LocalLocation::working());
    } catch (const std::exception&) {
        if (token.isCancelled())
            throw TervalaneError(TervalaneError::Case::cancelled);
    }
    // Without a root the tree check is skipped and verified stays false, which rules out Trash and
    // cleanup but not discard.
    try {
        review.root = directoryIdentity(folder());
    } catch (const std::exception&) {
    }
    if (working)
        review.files.push_back(*working);
    const bool published = publishedRevisions && !publishedRevisions->empty();
    review.baselineDescription = published ? "the latest version published from this copy"
                                           : "the original downloaded version";

    // The flags are set one after another as the inspection advances, so a late failure keeps what
    // was already established. If an old snapshot turns out damaged after the comparison, compared
    // and changed still hold and a discard stays possible.
    std::optional<std::string> reason;
    bool compared = false;
    bool changed = false;
    bool verified = false;
    // An interrupted operation may have moved files already, so nothing is compared until it has
    // been resumed.
    if (localOperation) {
        reason = RemoteEditManagementFailure(RemoteEditManagementFailure::Case::recoveryRequired)
                     .description();
    } else {
        try {
            cancelledOr([&] {
                validateLifecycle();
                // A finished copy must have a published revision, and an unfinished one must not
                // have a target yet. For example, finished == false with targetName set is a
                // publication still under way and stops here.
                if (finished ? !published : targetName.has_value())
                    throw RemoteEditManagementFailure::unavailable(unsettledReason);
                const LocalFileProof originalProof = prove(LocalLocation::original());
                if (!original_.size() || *original_.size() != originalProof.size)
                    unavailableCopy();
                review.files.push_back(originalProof);
                LocalFileProof baseline = originalProof;
                // The latest snapshot replaces the original as the baseline, but the original's
                // proof stays in review.files because that file is still part of the folder.
                if (published) {
                    const PublicationSnapshot& latest = publishedRevisions->back().snapshot;
                    baseline = prove(LocalLocation::snapshot(latest.id));
                    if (baseline.size != latest.size || baseline.sha256 != latest.sha256)
                        unavailableCopy();
                    review.files.push_back(baseline);
                }
                if (!working)
                    unavailableCopy();
                // Sizes are compared first: 120 bytes against 118 is a change whatever the digests
                // say.
                changed = working->size != baseline.size || working->sha256 != baseline.sha256;
                // A change is not thrown, so the older publications below are still proven and
                // counted.
                if (changed)
                    reason = changedReason;
                compared = true;
                if (published)
                    for (std::size_t index = 0; index + 1 < publishedRevisions->size(); ++index) {
                        const PublishedRevision& revision = (*publishedRevisions)[index];
                        // The record says this snapshot was already removed, so there is no file
                        // to prove or count.
                        if (revision.localSnapshotRemoved.value_or(false))
                            continue;
                        const LocalFileProof older =
                            prove(LocalLocation::snapshot(revision.snapshot.id));
                        if (older.size != revision.snapshot.size ||
                            older.sha256 != revision.snapshot.sha256)
                            unavailableCopy();
                        review.files.push_back(older);
                        ++review.oldPublicationCount;
                        review.oldPublicationBytes += older.size;
                    }
                for (const DiscardedLocalCopy& copy :
                     discardedCopies.value_or(std::vector<DiscardedLocalCopy>{})) {
                    // A discarded copy may lie only at the place derived from its own id; a record
                    // pointing elsewhere is refused before the file is read.
                    if (copy.proof.location != LocalLocation::discarded(copy.id))
                        throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::invalidRecord);
                    check(copy.proof, std::nullopt, std::nullopt, true, token);
                    review.files.push_back(prove(copy.proof.location));
                }
                // Must come last, because the tree is checked against review.files and the list is
                // complete only now.
                if (review.root) {
                    checkTree(review.files, folder(), *review.root, token);
                    verified = true;
                }
            });
        } catch (const TervalaneError& error) {
            // Cancellation must leave the function; other failures replace an earlier reason,
            // including changedReason.
            if (error.kind() == TervalaneError::Case::cancelled)
                throw;
            reason = error.description();
            verified = false;
        } catch (const std::exception& error) {
            reason = error.what();
            verified = false;
        }
    }

    // Hashing takes time, so the working file is opened and measured again. An edit made meanwhile
    // throws changedSource instead of returning a verdict about older bytes.
    currentForLocalOperation(store, token);
    if (working) {
        const RemoteEditFile file(localURL(LocalLocation::working()));
        if (file.size() != working->size || file.identity() != working->identity ||
            file.digest(token) != working->sha256)
            throw TervalaneError(TervalaneError::Case::changedSource);
    }

    review.canExport = working.has_value();
    review.workingBytes = working ? working->size : 0;
    // Discard needs only a completed comparison that found a change, while Trash also needs the
    // verified tree. The two are never open together.
    review.canDiscard = compared && changed && !localOperation;
    review.canMoveToTrash = compared && !changed && verified;
    review.canCleanOldPublications = review.canMoveToTrash && review.oldPublicationCount > 0;
    // A completed comparison gives either no reason, when there are changes, or the fixed text;
    // otherwise the reason that stopped the inspection is passed on.
    review.discardUnavailableReason =
        compared ? (changed ? std::nullopt
                            : std::optional<std::string>(
                                  "This working copy has no local changes to discard."))
                 : reason;
    review.cleanupUnavailableReason = reason;
    return review;
}

} // namespace tervalane
