/*
 * Holds one local folder open and does its lookups, opens, listing and sync on that descriptor,
 * turning most system errors into localIO.
 */
#include "transfer/core/DestinationFolder.h"

#include "platform/FileSystem.h"
#include "platform/FolderEntries.h"
#include "store/FileIdentity.h"
#include "transport/AsLocalIO.h"

#include <cerrno>
#include <fcntl.h>

namespace tervalane {

// The order of the members matters: the path is needed to open the folder, and the open folder to
// read its device.
DestinationFolder::DestinationFolder(const FolderGrant& grant)
    : path_(grant.activate()),
      folder_(asLocalIO([&] { return platform::openFolderNoFollow(path_); })),
      device_(asLocalIO([&] { return platform::statusOf(folder_.get()); }).st_dev) {}

std::optional<struct stat> DestinationFolder::status(const std::string& name) const {
    struct stat found;
    if (::fstatat(folder_.get(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0)
        return found;
    // Only a missing name counts as an answer; a refused permission, for example, must not look
    // like a free name.
    if (errno == ENOENT)
        return std::nullopt;
    throw TervalaneError::localIO(errno);
}

platform::FileDescriptor DestinationFolder::open(const std::string& name, int flags) const {
    int descriptor;
    // A signal can interrupt the open before it succeeds, so that one error is retried.
    do
        descriptor = ::openat(folder_.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        throw TervalaneError::localIO(errno);
    return platform::FileDescriptor(descriptor);
}

std::vector<std::string> DestinationFolder::names() const {
    return platform::folderEntryNames(folder_.get());
}

bool DestinationFolder::holdsStage(const struct stat& status,
                                   const TransferRecord::Stage& stage) const {
    // The inode must match in either case; only the device comparison has an alternative.
    const FileIdentity identity = FileIdentity::of(status);
    return identity.inode == stage.inode &&
           (identity.device == stage.device || status.st_dev == device_);
}

void DestinationFolder::sync() const {
    asLocalIO([&] { platform::syncDescriptor(folder_.get()); });
}

} // namespace tervalane
