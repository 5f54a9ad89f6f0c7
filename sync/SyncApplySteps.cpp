/*
 * Carries out a reviewed folder sync one entry at a time, checking the current state against the
 * review before acting. requireUnchanged comes first and yields the local root that the other
 * steps take; parentsOf then works out where an entry belongs on both sides. prepareDownload and
 * proveUpload create a missing folder themselves and return nothing for it, while for a file they
 * hand back a record or a path and leave the transfer to the caller. A mismatch with the review
 * ends the step with changedSource.
 */
#include "sync/SyncApplySteps.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/VolumeText.h"
#include "store/FolderGrant.h"
#include "sync/LocalURL.h"
#include "transfer/core/DownloadCapture.h"
#include "transfer/core/DownloadDecisions.h"
#include "transfer/core/UploadSourceOpening.h"
#include "transport/AsLocalIO.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tervalane::syncApply {

namespace {

using Case = TervalaneError::Case;

[[noreturn]] void changed() {
    throw TervalaneError(Case::changedSource);
}

// The local parent folder reached from root one component at a time, so a
// folder swapped for a link after the capture is never entered.
platform::FileDescriptor openedParent(const std::string& root, const RemotePath& path) {
    // Only the parent's components are opened, since the entry itself may not exist yet: for
    // a/b/c.txt the descent ends at a/b.
    const platform::FileDescriptor base =
        asLocalIO([&] { return platform::openFolderNoFollow(root); });
    return openFolderBeneath(base.get(), path.parent().components());
}

std::vector<RemoteEntry> listed(const RemotePath& folder, const Connection& connection,
                                CancellationToken& token) {
    return CurlTransport().list(folder, connection, token, false, false);
}

} // namespace

std::string requireUnchanged(const SyncReview& review, const Connection& connection,
                             CancellationToken& token) {
    std::string root = FolderGrant::create(review.local).activate();
    // Captured with the review's own showHidden and recursive, since another scope would change
    // the entries even if the folders had stayed the same.
    const SyncReview again = SyncReview::capture(root, review.remote, connection, review.showHidden,
                                                 review.recursive, token);
    if (again.entries != review.entries)
        changed();
    return root;
}

Parents parentsOf(const SyncReview& review, const std::string& root,
                  const SyncReview::Entry& entry) {
    const RemotePath parent = entry.node.path.parent();
    // The entry's path is relative to both roots, so the server root goes in front: root srv/www
    // and entry a/b.txt give srv/www/a.
    std::vector<std::string> remote = review.remote.components();
    remote.insert(remote.end(), parent.components().begin(), parent.components().end());
    return {localURL(parent, root), RemotePath(std::move(remote))};
}

std::optional<TransferRecord> prepareDownload(const SyncReview::Entry& entry,
                                              const std::string& root, const Parents& parents,
                                              const Connection& connection,
                                              CancellationToken& token) {
    if (!entry.remote)
        return std::nullopt;
    const RemoteEntry& reviewed = *entry.remote;
    const std::vector<RemoteEntry> entries = listed(parents.remote, connection, token);
    const std::string id = reviewed.id();
    const auto found =
        std::ranges::find_if(entries, [&](const RemoteEntry& each) { return each.id() == id; });
    // The id only finds the candidate; the whole entry must then equal the reviewed one.
    if (found == entries.end() || !(*found == reviewed))
        changed();

    const platform::FileDescriptor folder = openedParent(root, entry.node.path);
    if (reviewed.kind() == EntryKind::directory) {
        // Made relative to the open parent, so a path swapped meanwhile can't redirect it. A name
        // that already exists makes mkdirat fail, and this ends in localIO. A folder's entry has
        // to be applied before its contents, because openedParent needs the folder to be there.
        if (::mkdirat(folder.get(), reviewed.name().c_str(), 0700) != 0)
            throw TervalaneError::localIO(errno);
        return std::nullopt;
    }

    TransferRecord record =
        downloadRecord::capture(reviewed, parents.remote, connection, parents.local, token);
    // The grant names the folder by path; it must be the one reached above.
    const struct stat status = asLocalIO([&] { return platform::statusOf(folder.get()); });
    // An inode number is unique only within one volume, so both have to match.
    if (record.destination.inode != status.st_ino ||
        !platform::namesVolume(record.destination.volume, status.st_dev))
        changed();
    if (entry.node.hasVersionsToReview()) {
        if (!entry.localIdentity)
            changed();
        // The approval carries the reviewed identity, which ties it to the local file the user
        // saw.
        record = downloadRecord::approvingReplacement(record, FileReplacementRule::always,
                                                      entry.localIdentity);
    }
    return record;
}

std::optional<std::string> proveUpload(const SyncReview::Entry& entry, const std::string& root,
                                       const Parents& parents, const Connection& connection,
                                       CancellationToken& token) {
    if (!entry.node.local)
        return std::nullopt;
    const DirectoryComparison::Item& item = *entry.node.local;
    const std::string file = localURL(entry.node.path, root);
    struct stat status;
    // The order matters: status is filled only when lstat succeeds, and localIdentity is read only
    // once it is known to be present. lstat reports a link itself, not its target.
    if (::lstat(file.c_str(), &status) != 0 || !entry.localIdentity ||
        FileIdentity::of(status) != *entry.localIdentity)
        changed();
    if (item.kind != EntryKind::directory)
        return file;

    const std::vector<RemoteEntry> entries = listed(parents.remote, connection, token);
    // Any entry of that name counts, whatever its kind, so a server file named like the folder
    // also stops the step.
    if (std::ranges::any_of(entries,
                            [&](const RemoteEntry& each) { return each.name() == item.name; }))
        throw TervalaneError(Case::destinationExists);
    CurlTransport().perform(
        CurlTransport::FileAction::createDirectory(parents.remote.appending(item.name)), connection,
        token);
    return std::nullopt;
}

} // namespace tervalane::syncApply
