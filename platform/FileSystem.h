#pragma once

#include "platform/FileDescriptor.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

enum class LockOutcome { locked, heldElsewhere };

// An exclusive flock that never waits; another holder gives heldElsewhere.
LockOutcome tryLockExclusive(const FileDescriptor& file);

} // namespace tervalane::platform
