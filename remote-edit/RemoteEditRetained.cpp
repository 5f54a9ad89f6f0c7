/*
 * Finds the retained working copy of a server file and proves its local files before handing it
 * back. Stored records are decoded, checked and matched against the entry in one pass; a single
 * match then has its files verified. Its record is read a second time afterwards, because hashing
 * takes time and the store may have changed meanwhile.
 */
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditFile.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/RemotePath.h"
#include "transport/TervalaneError.h"

#include <optional>

namespace tervalane {

namespace {

[[noreturn]] void invalid() {
    throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::invalidRecord);
}

// Turns a parse or conversion error into nullopt and leaves the meaning to the caller: the search
// skips such a record, while the second read of a matched record treats it as invalid.
std::optional<RemoteEdit> decoded(const Bytes& payload) {
    try {
        return nlohmann::ordered_json::parse(textView(payload)).get<RemoteEdit>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A readable record that no opening or publication could have left fails
// the whole search: it may be a copy of this very file.
void checkReadable(const RemoteEdit& edit, const std::string& storedID) {
    // Errors from the path, name and lifecycle checks all leave as invalidRecord, the same case a
    // failed comparison gives.
    try {
        (void)RemotePath(edit.parent());
        RemotePath::validate(edit.original().name());
        // The size must be known and not negative, so an empty file with size 0 passes. An absent
        // uploadReplacement counts as false.
        if (edit.id().text() != storedID || edit.uploadReplacement.value_or(false) ||
            edit.original().kind() != EntryKind::file || !edit.original().size() ||
            *edit.original().size() < 0)
            invalid();
        edit.validateLifecycle();
    } catch (const std::exception&) {
        invalid();
    }
}

bool sameName(const RemoteEntry& entry, const RemoteEntry& wanted) {
    return entry.name() == wanted.name() && entry.id() == wanted.id();
}

bool isCopyOf(const RemoteEdit& edit, const RemoteEntry& entry, const RemotePath& parent,
              const Connection& connection) {
    if (!edit.endpoint().matches(connection) || RemotePath(edit.parent()) != parent)
        return false;
    // A record matches by its original entry, its latest published target or its current target
    // name. A copy opened as a.txt and last published as b.txt is therefore found from either
    // entry, provided the ids agree too; targets of earlier revisions do not count.
    bool copy = sameName(edit.original(), entry);
    if (edit.publishedRevisions && !edit.publishedRevisions->empty())
        copy = copy || sameName(edit.publishedRevisions->back().target, entry);
    // Computed even when already known to be a copy, so a target name that
    // cannot be formed on this connection is always reported.
    if (edit.targetName && *edit.targetName == entry.name())
        copy = RemoteEdit::wireIdentity(*edit.targetName, connection) == entry.id() || copy;
    return copy;
}

void proveDigest(const RemoteEdit& edit, const RemoteEdit::PublicationSnapshot& snapshot,
                 CancellationToken& token) {
    const RemoteEditFile file(
        edit.file(RemoteEdit::LocalLocation::snapshot(snapshot.id).directory()), snapshot.size);
    if (file.digest(token) != snapshot.sha256)
        throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy);
}

} // namespace

RemoteEdit::RetainedSearch RemoteEdit::retainedCopy(const RemoteEntry& entry,
                                                    const RemotePath& parent,
                                                    const Connection& connection, SiteStore& store,
                                                    CancellationToken& token) {
    RetainedSearch search;
    std::vector<RemoteEdit> copies;
    // The whole store is walked even after a match, so a second copy or an invalid record further
    // on is still noticed.
    for (const StoredRecord& stored : store.records(recordKind::edit)) {
        std::optional<RemoteEdit> edit = decoded(stored.payload);
        if (!edit) {
            // Left in the store as it is; one bad record must not stop every opening.
            search.leftOutUnreadable = true;
            continue;
        }
        checkReadable(*edit, stored.id);
        if (isCopyOf(*edit, entry, parent, connection))
            copies.push_back(std::move(*edit));
    }
    // Two copies may hold different local changes, so none is picked for the user.
    if (copies.size() > 1)
        throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::ambiguousCopies);
    // The result may still carry leftOutUnreadable, which tells the caller that a skipped record
    // could have been the copy.
    if (copies.empty())
        return search;

    const RemoteEdit& found = copies.front();
    if (found.localOperation)
        throw RemoteEditManagementFailure(RemoteEditManagementFailure::Case::recoveryRequired);
    found.verifyRetainedFiles(token);
    const std::optional<Bytes> again = store.record(recordKind::edit, found.id().text());
    if (!again)
        throw StoreFailure(StoreFailure::Case::editChanged);
    const std::optional<RemoteEdit> reread = decoded(*again);
    if (!reread)
        invalid();
    // Compared with the state the files were verified against; a record changed since then would
    // describe files that were not proved.
    if (!reread->hasSameSavedState(found))
        throw StoreFailure(StoreFailure::Case::editChanged);
    search.copy = found;
    return search;
}

void RemoteEdit::verifyRetainedFiles(CancellationToken& token) const {
    // Original is opened with its recorded size. Working is opened without one, since editing may
    // change its length.
    const RemoteEditFile original(file(LocalLocation::original().directory()), original_.size());
    const RemoteEditFile working(file(LocalLocation::working().directory()));
    if (publishedRevisions && !publishedRevisions->empty())
        proveDigest(*this, publishedRevisions->back().snapshot, token);
    // The source snapshot matters only while a publication is unfinished.
    if (!finished && publicationSource)
        proveDigest(*this, *publicationSource, token);
    // Checked last, after the snapshots have been hashed, to cover the time the hashing took.
    original.check();
    working.check();
    if (token.isCancelled())
        throw TervalaneError(TervalaneError::Case::cancelled);
}

} // namespace tervalane
