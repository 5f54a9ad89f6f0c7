/*
 * Downloads a server item into a freshly made hidden folder and then renames it into place. write
 * opens and identifies the destination's parent folder; Writer lists the item, copies it
 * recursively and lists it again. Because the copy works by path, write then checks that both
 * folders are still the ones it knows before it renames. Errors leave as exceptions, and the
 * PromiseFolder on the stack does the clean-up.
 */
#include "transfer/core/FinderTransfer.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/StandardizedPath.h"
#include "platform/Uuid.h"
#include "store/LocalTree.h"
#include "transfer/core/SafeDownload.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <set>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tervalane::FinderTransfer {

namespace {

using platform::FileDescriptor;
using platform::FileIdentity;

// O_NOFOLLOW refuses a link only as the last component; links higher up in the path are left to
// isResolved.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void fail(TervalaneError::Case kind) {
    throw TervalaneError(kind);
}

[[noreturn]] void failIO(int error) {
    throw TervalaneError::localIO(error);
}

// True when resolving links changes nothing; a path that cannot be resolved
// counts as resolved, so that opening it reports why.
bool isResolved(const std::string& path) {
    try {
        return platform::standardizedPath(platform::realPath(path)) == path;
    } catch (const std::system_error&) {
        return true;
    }
}

// Looks at the name itself, not at a link's target. Any failure gives nullopt, which equals no
// identity, so the clean-up leaves a name it cannot read alone.
std::optional<FileIdentity> identityAt(int folder, const std::string& name) {
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileIdentity::of(status);
}

// The hidden folder the item is built in. It goes, with whatever it holds,
// only while its name in the held parent still is the folder made here, and
// only through descriptors, so a link put in its place is never followed.
class PromiseFolder {
public:
    PromiseFolder(int parent, std::string name, FileIdentity identity)
        : parent_(parent), name_(std::move(name)), identity_(identity) {}
    ~PromiseFolder() {
        if (identityAt(parent_, name_) != identity_)
            return;
        // The name could come to mean another folder between the look above and this open, so the
        // identity is checked again on the descriptor itself.
        FileDescriptor folder(::openat(parent_, name_.c_str(), folderFlags));
        struct stat opened;
        if (!folder || ::fstat(folder.get(), &opened) != 0 || FileIdentity::of(opened) != identity_)
            return;
        // Emptied first, because AT_REMOVEDIR removes only an empty folder. A published item has
        // been renamed out by then and is not touched.
        localTree::removeContents(folder.get());
        ::unlinkat(parent_, name_.c_str(), AT_REMOVEDIR);
    }
    PromiseFolder(const PromiseFolder&) = delete;
    PromiseFolder& operator=(const PromiseFolder&) = delete;

private:
    int parent_;
    std::string name_;
    FileIdentity identity_;
};

bool byIdentity(const RemoteEntry& a, const RemoteEntry& b) {
    return a.id() < b.id();
}

class Writer {
public:
    Writer(const RemoteEntry& item, const RemotePath& from, const Connection& connection,
           CancellationToken& token, FinderDownloadProgress* progress, std::size_t itemLimit)
        : item_(item), from_(from), connection_(connection), token_(token), progress_(progress),
          itemLimit_(itemLimit) {}

    // The item is still listed, unchanged, in its server folder.
    void recheck() const {
        // The item's own flag picks the kind of listing, so that it is compared with an entry
        // obtained the same way.
        const bool namesOnly = item_.kind() == EntryKind::file && item_.namesOnly.value_or(false);
        const std::vector<RemoteEntry> entries =
            transport_.list(from_, connection_, token_, namesOnly, false);
        // A stop found here is the user's, not a change on the server.
        if (token_.isCancelled())
            fail(TervalaneError::Case::cancelled);
        const std::string id = item_.id();
        // Found by ID and then compared with ==, so an altered entry fails just as a vanished one
        // does.
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const RemoteEntry& entry) { return entry.id() == id; });
        if (found == entries.end() || !(*found == item_))
            fail(TervalaneError::Case::changedSource);
    }

    // Copies one entry into the local folder destination; copyFolder calls back here for each
    // child with depth one higher.
    void copy(const RemoteEntry& entry, const RemotePath& parent, const std::string& destination,
              int depth) {
        if (token_.isCancelled())
            fail(TervalaneError::Case::cancelled);
        ++visited_;
        // visited_ counts over the whole tree, folders included: with itemLimit 3, a folder of
        // three files fails at its third file, the fourth item. Depth 128 still passes and 129
        // fails.
        if (depth > maximumDepth || visited_ > itemLimit_)
            fail(TervalaneError::Case::listingTooLarge);
        switch (entry.kind()) {
        case EntryKind::directory:
            copyFolder(entry, parent, destination, depth);
            return;
        case EntryKind::file:
            copyFile(entry, parent, destination);
            return;
        default:
            // Links are never followed or copied.
            fail(TervalaneError::Case::unsafeName);
        }
    }

private:
    void copyFolder(const RemoteEntry& entry, const RemotePath& parent,
                    const std::string& destination, int depth) {
        // A unique value met before means the same folder turned up again, as in a loop on the
        // server. Entries without one are bounded by the depth and item limits alone.
        if (entry.unique() && !folders_.insert(*entry.unique()).second)
            fail(TervalaneError::Case::unsafeName);
        const RemotePath path = parent.appending(entry.name());
        const std::string local = destination + "/" + entry.name();
        // mkdir fails on a taken name, so two sibling folders whose names the local file system
        // treats as equal end the copy instead of being merged.
        if (::mkdir(local.c_str(), 0700) != 0)
            failIO(errno);
        // Listed before and after the children are copied, so an entry added, removed or altered
        // meanwhile fails the whole item.
        std::vector<RemoteEntry> before = transport_.list(path, connection_, token_, false, false);
        for (const RemoteEntry& child : before)
            copy(child, path, local, depth + 1);
        std::vector<RemoteEntry> after = transport_.list(path, connection_, token_, false, false);
        // The server may answer in another order the second time; with both lists sorted by ID,
        // order alone is no difference.
        std::stable_sort(before.begin(), before.end(), byIdentity);
        std::stable_sort(after.begin(), after.end(), byIdentity);
        if (before != after)
            fail(TervalaneError::Case::changedSource);
    }

    void copyFile(const RemoteEntry& entry, const RemotePath& parent,
                  const std::string& destination) {
        if (!progress_) {
            SafeDownload::fetch(entry, parent, destination, connection_, transport_, token_);
            return;
        }
        progress_->beginFile(token_);
        try {
            SafeDownload::fetch(entry, parent, destination, connection_, transport_, token_);
        } catch (...) {
            // Closed on failure too, so the bytes already received stay in the totals and later
            // samples stop adding the token's counts.
            progress_->endFile(token_);
            throw;
        }
        progress_->endFile(token_);
    }

    const RemoteEntry& item_;
    const RemotePath& from_;
    const Connection& connection_;
    CancellationToken& token_;
    FinderDownloadProgress* progress_;
    std::size_t itemLimit_;
    CurlTransport transport_;
    std::size_t visited_ = 0;
    std::set<std::string> folders_;
};

} // namespace

void write(const RemoteEntry& item, const RemotePath& from, const std::string& destination,
           const Connection& connection, CancellationToken& token, FinderDownloadProgress* progress,
           std::size_t itemLimit) {
    if (!destination.starts_with('/'))
        fail(TervalaneError::Case::invalidStage);
    const std::string target = platform::standardizedPath(destination);
    const std::size_t slash = target.rfind('/');
    // "/srv/a.txt" gives "/srv" and "a.txt"; for "/a.txt" the slash is at 0, and the parent is "/"
    // instead of an empty text.
    const std::string parentPath = slash == 0 ? "/" : target.substr(0, slash);
    const std::string name = target.substr(slash + 1);
    // Throws for an unusable name while nothing has been made on disk yet.
    RemotePath::validate(name);
    if (!isResolved(parentPath))
        fail(TervalaneError::Case::invalidStage);

    FileDescriptor parent(::open(parentPath.c_str(), folderFlags));
    if (!parent)
        failIO(errno);
    struct stat parentStatus;
    if (::fstat(parent.get(), &parentStatus) != 0)
        failIO(errno);
    // Kept to prove before the rename that the path still leads to the folder held open here.
    const FileIdentity parentIdentity = FileIdentity::of(parentStatus);

    // Made inside the destination's own folder, because a rename works only within one file
    // system. The random UUID keeps simultaneous downloads apart.
    const std::string promiseName = ".tervalane-promise-" + Uuid::random().text();
    if (::mkdirat(parent.get(), promiseName.c_str(), 0700) != 0)
        failIO(errno);
    const std::optional<FileIdentity> made = identityAt(parent.get(), promiseName);
    if (!made) {
        // Only the empty folder just made can go this way.
        ::unlinkat(parent.get(), promiseName.c_str(), AT_REMOVEDIR);
        fail(TervalaneError::Case::invalidStage);
    }
    // Declared after parent, so it is destroyed first, while the descriptor it borrows is still
    // open. From here on every exit, by return or exception, clears the hidden folder.
    const PromiseFolder cleanup(parent.get(), promiseName, *made);

    Writer writer(item, from, connection, token, progress, itemLimit);
    // The first recheck spares a download of an item that is already stale; the second keeps one
    // that changed during the copy from being published.
    writer.recheck();
    // For the root the prefix is empty, so the path starts with one slash and not two.
    writer.copy(item, from, (parentPath == "/" ? "" : parentPath) + "/" + promiseName, 0);
    writer.recheck();

    FileDescriptor promise(::openat(parent.get(), promiseName.c_str(), folderFlags));
    if (!promise)
        failIO(errno);
    struct stat promiseStatus;
    if (::fstat(promise.get(), &promiseStatus) != 0)
        failIO(errno);
    // Another folder under the same name would hold content this call did not write, so it must
    // not be published from.
    if (FileIdentity::of(promiseStatus) != *made)
        fail(TervalaneError::Case::invalidStage);
    struct stat parentNow;
    // lstat does not follow a link, so a link put at the parent's path fails the comparison even
    // when it leads to the same folder.
    if (!isResolved(parentPath) || ::lstat(parentPath.c_str(), &parentNow) != 0 ||
        FileIdentity::of(parentNow) != parentIdentity)
        fail(TervalaneError::Case::invalidStage);
    if (token.isCancelled())
        fail(TervalaneError::Case::cancelled);

    // Between the two held folders, and without the link-and-unlink fallback:
    // a file system that cannot refuse a taken name fails with its errno.
    if (::renameat2(promise.get(), item.name().c_str(), parent.get(), name.c_str(),
                    RENAME_NOREPLACE) != 0)
        failIO(errno);
    // Makes the new name durable. A failure here is reported with the item already at its
    // destination.
    if (::fsync(parent.get()) != 0)
        failIO(errno);
}

} // namespace tervalane::FinderTransfer
