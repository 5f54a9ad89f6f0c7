#pragma once

#include "platform/FileDescriptor.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// POSIX file primitives. Every descriptor is close-on-exec, every open refuses a
// symbolic link in the last path component, and every failure is a
// std::system_error carrying the errno of the failed call.
namespace tervalane::platform {

// Opens the file at path read-write, creating it with mode when it is missing.
FileDescriptor openOrCreateNoFollow(const std::string& path, mode_t mode);

// Creates a new file read-write; fails with EEXIST when anything is at path.
FileDescriptor createExclusive(const std::string& path, mode_t mode);

// Creates one folder; fails with EEXIST when anything is at path.
void createFolderExclusive(const std::string& path, mode_t mode);

// Creates path and its missing parents with mode; existing folders are accepted
// unchanged.
void createFolders(const std::string& path, mode_t mode);

// Moves from to to, failing with EEXIST instead of replacing what is at to.
void renameNoReplace(const std::string& from, const std::string& to);

// Flushes the folder's entries, so a rename or create inside it survives a crash.
void syncFolder(const std::string& path);

// The whole content of an open regular file of at most largest bytes; nothing
// for anything else, a larger file or one that could not be read in full.
std::optional<std::string> readRegularFile(const FileDescriptor& file, off_t largest);

// Writes bytes to a new file beside path, syncs it, gives it exactly mode and
// renames it over whatever is at path (a plain rename, so the old file is
// replaced), then syncs the folder: a reader sees the old file or the new
// one, never a part. beforeReplace, when given, runs once the new file is
// synced; false abandons the write with ECANCELED. The new file never stays
// behind after a failure.
void replaceFile(const std::string& path, std::string_view bytes, mode_t mode,
                 const std::function<bool()>& beforeReplace = {});

// The absolute path with every symbolic link, "." and ".." resolved.
std::string realPath(const std::string& path);

// What makes two names the same file: equal device and inode.
struct FileIdentity {
    std::uint64_t device;
    std::uint64_t inode;

    static FileIdentity of(const struct stat& status) { return {status.st_dev, status.st_ino}; }
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// fstat, fstatat without following a link, and lstat.
struct stat statusOf(int descriptor);
struct stat statusAt(int folder, const std::string& name);
struct stat linkStatus(const std::string& path);

// Whether anything, a symbolic link included, has name in folder; failures
// other than ENOENT throw.
bool existsAt(int folder, const std::string& name);

// True only when name in folder is, without following links, the file open at
// descriptor; any failed look-up counts as not the same.
bool isSameFileAt(int folder, const std::string& name, int descriptor);
// True only when path itself (not a link's target) is the file open at descriptor.
bool isSameFileAtPath(const std::string& path, int descriptor);

// Opens a folder read-only; a symbolic link as the last component is refused.
FileDescriptor openFolderNoFollow(const std::string& path);

// Creates name inside folder read-write; fails with EEXIST when anything,
// a dangling link included, has that name.
FileDescriptor createExclusiveAt(int folder, const std::string& name, mode_t mode);

// Moves from to to inside folder, failing with EEXIST instead of replacing.
// On file systems without an exclusive rename a regular file is moved by
// linkThenUnlinkAt; anything else fails with the rename's errno.
void renameNoReplaceAt(int folder, const std::string& from, const std::string& to);
// Gives the regular file from the second name to (EEXIST when taken), then
// removes from. When that removal fails the move still counts as done and the
// file keeps both names.
void linkThenUnlinkAt(int folder, const std::string& from, const std::string& to);

void unlinkAt(int folder, const std::string& name);
// Removes name from folder only while it is the file open at descriptor, and
// reports whether it did; never throws.
bool unlinkIfSameFile(int folder, const std::string& name, int descriptor) noexcept;

// fsync of a file or folder descriptor.
void syncDescriptor(int descriptor);

// A close-on-exec duplicate of descriptor.
FileDescriptor duplicate(int descriptor);

enum class LockOutcome { locked, heldElsewhere };

// An exclusive flock that never waits; another holder gives heldElsewhere.
LockOutcome tryLockExclusive(const FileDescriptor& file);

} // namespace tervalane::platform
