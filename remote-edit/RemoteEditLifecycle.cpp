/*
 * Checks that the fields of an edit record fit together and throws at the first one that does not.
 * Names and the original come first, then each published revision by itself, and last the rules
 * that tie the publication source, target, draft and finished state to the newest revision.
 * Nothing is changed and no file is touched, so a record that passes may still lack its files.
 */
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "transport/RemotePath.h"

#include <algorithm>
#include <set>

namespace tervalane {

namespace {

[[noreturn]] void invalid() {
    throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::invalidRecord);
}

// The text form of a digest: 64 lower-case hexadecimal digits.
bool wellFormed(const RemoteEdit::PublicationSnapshot& snapshot) {
    return snapshot.size >= 0 && snapshot.sha256.size() == 64 &&
           std::all_of(snapshot.sha256.begin(), snapshot.sha256.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The size is optional, so its presence is tested before its value; callers may dereference it
// once this has returned true.
bool isSizedFile(const RemoteEntry& entry) {
    return entry.kind() == EntryKind::file && entry.size() && *entry.size() >= 0;
}

} // namespace

void RemoteEdit::validateLifecycle() const {
    RemotePath::validate(original_.name());
    (void)RemotePath(parent_);
    if (!isSizedFile(original_))
        invalid();
    for (const std::optional<std::string>* name : {&targetName, &draft, &backup})
        if (*name)
            RemotePath::validate(**name);

    // Static, so the reference below can bind to an empty list that outlives the expression,
    // without copying the real one.
    static const std::vector<PublishedRevision> none;
    const std::vector<PublishedRevision>& revisions =
        publishedRevisions ? *publishedRevisions : none;
    // Two revisions sharing a snapshot id would claim the same local snapshot, so a failed insert
    // rejects the record.
    std::set<Uuid> snapshotIDs;
    for (const PublishedRevision& revision : revisions)
        if (!snapshotIDs.insert(revision.snapshot.id).second)
            invalid();
    for (const PublishedRevision& revision : revisions) {
        RemotePath::validate(revision.target.name());
        if (revision.backup)
            RemotePath::validate(*revision.backup);
        // The sizes must agree: a snapshot of 120 bytes with a target of 119 is invalid. The order
        // matters, since the target's size is dereferenced only after isSizedFile has passed.
        if (!wellFormed(revision.snapshot) || !isSizedFile(revision.target) ||
            *revision.target.size() != revision.snapshot.size)
            invalid();
    }

    if (publicationSource && (!wellFormed(*publicationSource) || !targetName || !draft))
        invalid();
    // Only the newest revision must still have its snapshot, and a missing removal flag counts as
    // not removed. Older revisions may have lost theirs.
    if (!revisions.empty()) {
        const PublishedRevision& last = revisions.back();
        if (!publicationSource || last.localSnapshotRemoved.value_or(false))
            invalid();
        // Names compare by their bytes: no Unicode normalisation.
        if (finished && (!(*publicationSource == last.snapshot) || !targetName ||
                         *targetName != last.target.name() || !draft))
            invalid();
    } else if (finished && publicationSource) {
        // With no revision there is nothing the source could have been published as, so a finished
        // record may not name one.
        invalid();
    }
    // Catches a target without a draft when no publication source is set. A draft without a target
    // passes.
    if (targetName && !draft)
        invalid();
}

} // namespace tervalane
