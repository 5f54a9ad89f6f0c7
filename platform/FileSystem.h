#pragma once

#include "platform/FileDescriptor.h"

#include <string>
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

// The absolute path with every symbolic link, "." and ".." resolved.
std::string realPath(const std::string& path);

enum class LockOutcome { locked, heldElsewhere };

// An exclusive flock that never waits; another holder gives heldElsewhere.
LockOutcome tryLockExclusive(const FileDescriptor& file);

} // namespace tervalane::platform
