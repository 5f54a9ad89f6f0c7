/*
 * Works out the state of a working copy, with the text and publishing options that go with it,
 * from its record and local files. If the record and the files' identities and sizes equal those
 * of the previous result, that result is returned without hashing. Otherwise snapshots are proved
 * against their recorded digests, a state is chosen, and the files are checked once more before
 * the result is returned.
 */
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditFile.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "transport/CancellationToken.h"
#include "transport/TervalaneError.h"

#include <optional>

namespace tervalane {

namespace {

using Review = RemoteEdit::WorkingCopyReview;
using State = Review::State;

void throwIfCancelled(const CancellationToken& token) {
    if (token.isCancelled())
        throw TervalaneError(TervalaneError::Case::cancelled);
}

[[noreturn]] void unavailable() {
    throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy);
}

RemoteEdit::ReviewFile reviewed(const RemoteEditFile& file) {
    return {file.identity(), file.size()};
}

// The separator depends on the text built so far, so the names a and b give "a, b" with no leading
// comma.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

Review RemoteEdit::workingCopyReview(const std::optional<Review>& previous,
                                     CancellationToken& token) const {
    throwIfCancelled(token);
    validateLifecycle();
    // Sorted keys, as saved states are compared.
    const std::string savedState = nlohmann::json::parse(storedForm()).dump();
    // Returned before any file is opened, with publishing refused and an empty file list.
    if (localOperation)
        return {State::pending,
                "Local file recovery is required. Use Finish Local Recovery before editing or "
                "publishing this copy.",
                false,
                currentTargetName(),
                std::nullopt,
                false,
                savedState,
                {}};

    const RemoteEditFile original(file(LocalLocation::original().directory()), original_.size());
    const RemoteEditFile working(file(LocalLocation::working().directory()));
    const PublishedRevision* last =
        publishedRevisions && !publishedRevisions->empty() ? &publishedRevisions->back() : nullptr;
    std::optional<RemoteEditFile> lastSnapshot;
    if (last)
        lastSnapshot.emplace(file(LocalLocation::snapshot(last->snapshot.id).directory()),
                             last->snapshot.size);
    // The version local changes are measured against: the last published snapshot, or Original if
    // there is none. This is a reference into lastSnapshot, which must not be reset while it is in
    // use.
    const RemoteEditFile& baseline = lastSnapshot ? *lastSnapshot : original;
    std::optional<RemoteEditFile> source;
    if (!finished && publicationSource)
        source.emplace(file(LocalLocation::snapshot(publicationSource->id).directory()),
                       publicationSource->size);

    // The order is fixed because the lists are compared position by position. Without a published
    // revision the baseline is Original, which then appears twice.
    std::vector<ReviewFile> files{reviewed(original), reviewed(working), reviewed(baseline)};
    if (source)
        files.push_back(reviewed(*source));
    // An unchanged record whose files are still the very files reviewed (a
    // save by rename brings a new inode, one in place a new change time).
    if (previous && previous->savedState == savedState && previous->files == files) {
        throwIfCancelled(token);
        return *previous;
    }

    // Only a published snapshot has a recorded digest to be held to; Original as baseline is
    // hashed further down.
    if (last && baseline.digest(token) != last->snapshot.sha256)
        unavailable();
    if (source && source->digest(token) != publicationSource->sha256)
        unavailable();

    // Starts as ready and publishable; the branches below change only what differs.
    Review review{State::ready, "",    true,       currentTargetName(),
                  std::nullopt, false, savedState, files};
    // Finished but without a recorded revision, so there is no published version to compare
    // Working with.
    if (finished && !last) {
        review.state = State::legacyPublished;
        review.detail = "Earlier publication needs review. Keep this working copy and publish "
                        "only to a new, unused filename.";
        review.requiresNewName = true;
    } else if (!finished && targetName) {
        // Publishing stays allowed so that the captured version can be retried. Working is hashed
        // only to choose the text, which tells the user whether later edits are left out of that
        // retry.
        review.state = State::pending;
        review.detail =
            publicationSource && working.digest(token) != publicationSource->sha256
                ? "Publication pending for the captured version. Newer local changes are kept "
                  "for the next publication."
                : "Publication pending. Retry finishes the captured version at its reviewed "
                  "destination.";
    } else {
        const std::string workingDigest = working.digest(token);
        // The recorded digest can stand in for the snapshot's own, as the two were proved equal
        // above.
        const std::string baselineDigest = last ? last->snapshot.sha256 : original.digest(token);
        if (workingDigest != baselineDigest) {
            review.state = State::changed;
            review.detail = "Local changes are ready to publish to " + currentTargetName() + ".";
        } else if (finished) {
            review.state = State::published;
            review.detail = detail;
            // Nothing new to publish. An unchanged copy that was not yet published takes the next
            // branch and stays publishable.
            review.canPublish = false;
        } else {
            review.detail = "Working copy ready";
        }
    }

    // Repeated after the hashing, so a change made to a file meanwhile is not missed before the
    // result is returned.
    original.check();
    working.check();
    baseline.check();
    if (source)
        source->check();
    throwIfCancelled(token);
    if (retainedBackupNames && !retainedBackupNames->empty())
        review.detail += " Earlier remote backups kept: " + joined(*retainedBackupNames) + ".";
    if (!finished)
        review.pendingTargetName = targetName;
    return review;
}

} // namespace tervalane
