/*
 * Takes a snapshot of a local folder and a server folder and compares them into a SyncReview.
 * SyncReview::capture drives FolderComparison::walk, whose two listing callbacks go to one Capture
 * object. While it lists, that object also remembers each local item's identity and each server
 * entry under its path relative to the roots. When the walk is done, these are looked up again by
 * node path and joined to the nodes, so a later step can tell whether an item is still the one
 * reviewed.
 */
#include "sync/SyncReview.h"

#include "platform/FileSystem.h"
#include "platform/FolderEntries.h"
#include "sync/LocalURL.h"
#include "transfer/core/UploadSourceOpening.h"
#include "transport/AsLocalIO.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"

#include <cerrno>
#include <unordered_map>

namespace tervalane {

namespace {

using DirectoryComparison::Item;

// Sockets, pipes and devices end up as unknown.
EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode))
        return EntryKind::file;
    if (S_ISDIR(mode))
        return EntryKind::directory;
    if (S_ISLNK(mode))
        return EntryKind::symbolicLink;
    return EntryKind::unknown;
}

Item localItem(const std::string& name, const struct stat& status) {
    // A size is given for regular files only, as st_size of a folder or link doesn't measure file
    // contents. The time joins both fields: 10 s and 500,000,000 ns give 10.5.
    const EntryKind kind = kindOf(status.st_mode);
    return {name, kind,
            kind == EntryKind::file ? std::optional<std::int64_t>(status.st_size) : std::nullopt,
            Date::fromUnixSeconds(static_cast<double>(status.st_mtim.tv_sec) +
                                  static_cast<double>(status.st_mtim.tv_nsec) / 1e9),
            1e-9};
}

// Lists folders for the walk and records what it saw. It keeps references to the constructor's
// arguments, so they must outlive it. The root is opened once, and each local scan descends from
// that descriptor, so all of them start in the same folder even if its path is renamed meanwhile.
class Capture {
public:
    Capture(const std::string& local, const RemotePath& remote, const Connection& connection,
            CancellationToken& token)
        : local_(local), remote_(remote), connection_(connection), token_(token),
          root_(asLocalIO([&] { return platform::openFolderNoFollow(local); })) {}

    std::vector<Item> scanLocal(const RemotePath& path) {
        // Called for its check alone: it throws for a path that would leave the root or pass
        // through a link.
        localURL(path, local_);
        const platform::FileDescriptor folder = openedFolder(path);
        std::vector<Item> items;
        for (const std::string& name :
             asLocalIO([&] { return platform::folderEntryNames(folder.get()); })) {
            const struct stat status =
                asLocalIO([&] { return platform::statusAt(folder.get(), name); });
            RemotePath entryPath = path.appending(name);
            // Recorded for each name read, including those the walk leaves out; such extras are
            // simply never looked up.
            identities_.insert_or_assign(std::move(entryPath), FileIdentity::of(status));
            items.push_back(localItem(name, status));
        }
        return items;
    }

    std::vector<Item> listRemote(const RemotePath& path) {
        std::vector<std::string> components = remote_.components();
        components.insert(components.end(), path.components().begin(), path.components().end());
        const RemotePath folder(std::move(components));
        std::vector<Item> items;
        for (RemoteEntry& entry : CurlTransport().list(folder, connection_, token_, false, false)) {
            const std::optional<Date> modified = entry.modifiedDate();
            // The precision describes the date, so it is dropped when there is none. These fields
            // are read before entry is moved into the map below.
            items.push_back({entry.name(), entry.kind(), entry.size(), modified,
                             modified ? entry.modifiedPrecision() : std::nullopt});
            RemotePath entryPath = path.appending(entry.name());
            entries_.insert_or_assign(std::move(entryPath), std::move(entry));
        }
        return items;
    }

    // Gives nothing for a path that was not seen on this computer, such as a node found only on
    // the server.
    std::optional<FileIdentity> identityAt(const RemotePath& path) const {
        const auto found = identities_.find(path);
        return found == identities_.end() ? std::nullopt : std::optional(found->second);
    }

    std::optional<RemoteEntry> entryAt(const RemotePath& path) const {
        const auto found = entries_.find(path);
        return found == entries_.end() ? std::nullopt : std::optional(found->second);
    }

private:
    // A component that no longer leads to a folder (swapped for a link since
    // its parent was read) is a path through a link, never followed.
    platform::FileDescriptor openedFolder(const RemotePath& path) const {
        try {
            return openFolderBeneath(root_.get(), path.components());
        } catch (const TervalaneError& error) {
            // These two error numbers mean that a component is not a folder or is a link; other
            // failures are passed on unchanged.
            if (error.kind() == TervalaneError::Case::localIO &&
                (error.errorNumber() == ENOTDIR || error.errorNumber() == ELOOP))
                throw TervalaneError(TervalaneError::Case::unsafeName);
            throw;
        }
    }

    const std::string& local_;
    const RemotePath& remote_;
    const Connection& connection_;
    CancellationToken& token_;
    platform::FileDescriptor root_;
    std::unordered_map<RemotePath, FileIdentity> identities_;
    std::unordered_map<RemotePath, RemoteEntry> entries_;
};

} // namespace

SyncReview SyncReview::capture(const std::string& local, const RemotePath& remote,
                               const Connection& connection, bool showHidden, bool recursive,
                               CancellationToken& token) {
    // Standardizes the root and refuses a relative one. It must outlive capture, which keeps a
    // reference to it.
    const std::string root = localURL(RemotePath::root(), local);
    Capture capture(root, remote, connection, token);
    const std::vector<FolderComparison::Node> nodes = FolderComparison::walk(
        showHidden, recursive, [&] { return token.isCancelled(); },
        [&](const RemotePath& path) { return capture.scanLocal(path); },
        [&](const RemotePath& path) { return capture.listRemote(path); });

    // Here recursive comes before showHidden, the reverse of the parameter order; both are bool,
    // so a swap would still compile.
    SyncReview review{root,      remote,     TransferRecord::Endpoint(connection),
                      recursive, showHidden, {}};
    review.entries.reserve(nodes.size());
    for (const FolderComparison::Node& node : nodes)
        review.entries.push_back({node, capture.entryAt(node.path), capture.identityAt(node.path)});
    return review;
}

} // namespace tervalane
