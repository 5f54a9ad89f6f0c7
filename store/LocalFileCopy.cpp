/*
 * Copies a file or folder tree so that the new name appears in the destination only when the copy
 * is complete. It records the identity of the source's items, copies into a hidden work folder
 * inside the destination, compares contents and identities again, and then renames the result into
 * place. Cancellation is checked between the steps. A source that changed meanwhile or a name
 * already taken ends the copy with an error.
 */
#include "store/LocalFileCopy.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/FolderEntries.h"
#include "platform/StandardizedPath.h"
#include "platform/Uuid.h"
#include "store/LocalFileCopyError.h"
#include "store/LocalTree.h"
#include "transport/RemotePath.h"
#include "transport/TervalaneError.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tervalane {

namespace {

using platform::FileDescriptor;

// O_NOFOLLOW with O_DIRECTORY makes the open fail if the last component is a symbolic link or not
// a folder.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void fail(TervalaneError::Case kind) {
    throw TervalaneError(kind);
}

[[noreturn]] void failIO(int error) {
    throw TervalaneError::localIO(error);
}

void checkCancel(const LocalFileCopy::CancelRequest& cancelRequested) {
    if (cancelRequested())
        fail(TervalaneError::Case::cancelled);
}

// The standardized path, which must already be the real one: no symbolic link
// anywhere in it.
std::string linkFreePath(const std::string& path) {
    if (!path.starts_with('/'))
        fail(TervalaneError::Case::unsafeName);
    std::string standardized = platform::standardizedPath(path);
    std::string real;
    try {
        real = platform::realPath(standardized);
    } catch (const std::system_error& error) {
        failIO(error.code().value());
    }
    // If the real path differs, a symbolic link was resolved somewhere on the way. The link is
    // refused, not followed, so the containment check in copy can compare plain text.
    if (real != standardized)
        fail(TervalaneError::Case::unsafeName);
    return standardized;
}

bool isWithin(const std::string& path, const std::string& folder) {
    // The added slash keeps siblings apart: "/a/bc" is not within "/a/b", but "/a/b/c" is. The
    // root is tested by itself because "/" + "/" would match no standardized path.
    return path == folder || folder == "/" || path.starts_with(folder + "/");
}

std::vector<std::string> namesAt(const std::string& path) {
    FileDescriptor folder(::open(path.c_str(), folderFlags));
    if (!folder)
        failIO(errno);
    try {
        return platform::folderEntryNames(folder.get());
    } catch (const std::system_error& error) {
        failIO(error.code().value());
    }
}

// Records one item and then, for a folder, its children. Keys are relative to the root: "" for the
// source itself, then "/docs" and "/docs/a.txt".
void visit(const std::string& root, const std::string& relative, int depth,
           LocalFileCopy::Snapshot& snapshot, const LocalFileCopy::CancelRequest& cancelRequested) {
    checkCancel(cancelRequested);
    // Tested before the item is added, so the snapshot never holds more than maximumItems, the
    // source included. The source has depth 0.
    if (depth > LocalFileCopy::maximumDepth || snapshot.size() >= LocalFileCopy::maximumItems)
        fail(TervalaneError::Case::listingTooLarge);
    const std::string path = root + relative;
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        failIO(errno);
    // Links, sockets, pipes and devices stop the whole copy; they are not skipped.
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        fail(TervalaneError::Case::unsafeName);
    snapshot.emplace(relative, FileIdentity::of(status));
    if (!S_ISDIR(status.st_mode))
        return;
    std::vector<std::string> names = namesAt(path);
    checkCancel(cancelRequested);
    for (const std::string& name : names) {
        RemotePath::validate(name);
        visit(root, relative + "/" + name, depth + 1, snapshot, cancelRequested);
    }
}

// The hidden work folder inside the destination. Removed with what it holds
// when it goes, but only while the path still names the folder that was made.
class TemporaryCopyFolder {
public:
    TemporaryCopyFolder(int destination, std::string name)
        : destination_(destination), name_(std::move(name)) {
        if (::mkdirat(destination_, name_.c_str(), 0700) != 0)
            failIO(errno);
        folder_ = FileDescriptor(::openat(destination_, name_.c_str(), folderFlags));
        if (!folder_) {
            // The close and unlink that follow may change errno, so it is saved. The destructor
            // does not run when a constructor throws, so the folder has to be removed here.
            int error = errno;
            // Only an empty folder can go this way; whatever replaced it stays.
            ::unlinkat(destination_, name_.c_str(), AT_REMOVEDIR);
            failIO(error);
        }
    }
    ~TemporaryCopyFolder() {
        // Compares the folder held open with what the name refers to now. If device or inode
        // differ, the folder was moved or replaced, and nothing is deleted.
        struct stat opened, named;
        if (::fstat(folder_.get(), &opened) != 0 ||
            ::fstatat(destination_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
            return;
        localTree::removeContents(folder_.get());
        ::unlinkat(destination_, name_.c_str(), AT_REMOVEDIR);
    }
    TemporaryCopyFolder(const TemporaryCopyFolder&) = delete;
    TemporaryCopyFolder& operator=(const TemporaryCopyFolder&) = delete;

    int get() const { return folder_.get(); }

private:
    // Borrowed, not owned: the caller's descriptor must stay open longer than this object.
    int destination_;
    std::string name_;
    FileDescriptor folder_;
};

} // namespace

LocalFileCopy::Snapshot LocalFileCopy::snapshot(const std::string& source,
                                                const CancelRequest& cancelRequested) {
    Snapshot snapshot;
    visit(source, "", 0, snapshot, cancelRequested);
    return snapshot;
}

std::string LocalFileCopy::copy(const std::string& source, const std::string& into,
                                const std::string& name,
                                const std::optional<FileIdentity>& reviewed,
                                const CancelRequest& cancelRequested) {
    checkCancel(cancelRequested);
    RemotePath::validate(name);
    const std::string sourcePath = linkFreePath(source);
    const std::string folderPath = linkFreePath(into);
    // Copying a folder into itself or below itself would make the work folder part of the source
    // being read.
    if (isWithin(folderPath, sourcePath))
        fail(TervalaneError::Case::unsafeName);

    // From here on the destination is reached through this descriptor, so checking, copying and
    // renaming stay in one folder even if its path is renamed.
    FileDescriptor destination(::open(folderPath.c_str(), folderFlags));
    if (!destination)
        failIO(errno);
    struct stat existing;
    // An early answer before any copying; the rename below decides again. ENOENT is the one error
    // that lets the copy go on.
    if (::fstatat(destination.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        fail(TervalaneError::Case::destinationExists);
    if (errno != ENOENT)
        failIO(errno);

    const Snapshot before = snapshot(sourcePath, cancelRequested);
    // The empty key is the source itself, so the reviewed identity covers the top item. For a
    // folder, items deeper down are not compared with it.
    if (reviewed && before.at("") != *reviewed)
        fail(TervalaneError::Case::changedSource);
    checkCancel(cancelRequested);

    std::string published;
    {
        // Inside the destination, so that the final rename stays on one file system. The random
        // UUID keeps concurrent copies apart.
        TemporaryCopyFolder work(destination.get(), ".tervalane-copy-" + Uuid::random().text());
        checkCancel(cancelRequested);
        const auto checkpoint = [&] {
            checkCancel(cancelRequested);
        };
        const std::optional<mode_t> folderMode =
            localTree::copy(sourcePath, work.get(), "item", checkpoint);
        checkCancel(cancelRequested);
        const bool same = localTree::sameContents(sourcePath, work.get(), "item", checkpoint);
        checkCancel(cancelRequested);
        // Two checks: the copy must hold the same contents as the source, and the second snapshot
        // must equal the first. Since identities include the change time, an item edited, added or
        // removed during the copy makes them differ.
        if (!same || snapshot(sourcePath, cancelRequested) != before)
            fail(TervalaneError::Case::changedSource);
        checkCancel(cancelRequested);
        // Opened before the rename, so the mode reaches the folder we copied
        // even if another one takes its new name at once. It is applied after
        // the rename: moving a folder needs write access to it.
        FileDescriptor copied;
        if (folderMode) {
            copied = FileDescriptor(::openat(work.get(), "item", folderFlags));
            if (!copied)
                failIO(errno);
        }
        // RENAME_NOREPLACE tests and renames in one step, so an item created under this name since
        // the check above is not overwritten.
        if (::renameat2(work.get(), "item", destination.get(), name.c_str(), RENAME_NOREPLACE) !=
            0) {
            if (errno == EEXIST)
                fail(TervalaneError::Case::destinationExists);
            failIO(errno);
        }
        if (folderMode && ::fchmod(copied.get(), *folderMode) != 0)
            failIO(errno);
        // Syncs the destination folder, so that the new directory entry is on disk before success
        // is reported.
        if (::fsync(destination.get()) != 0)
            failIO(errno);
        // For the root the prefix is dropped: "/" with "a.txt" gives "/a.txt", not "//a.txt".
        published = (folderPath == "/" ? "" : folderPath) + "/" + name;
    }
    // By now the work folder is gone and the copy is in place. A late cancel does not undo it, so
    // the error carries the published path to the caller.
    if (cancelRequested())
        throw LocalFileCopyError::cancelledAfterPublication(published);
    return published;
}

} // namespace tervalane
