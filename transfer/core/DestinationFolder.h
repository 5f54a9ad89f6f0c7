#pragma once

#include "platform/FileDescriptor.h"
#include "store/FolderGrant.h"
#include "store/TransferRecord.h"
#include "transport/TervalaneError.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tervalane {

// The local folder of a saved download, reached through its grant and opened
// once: every name an operation touches is resolved relative to this
// descriptor, never through a path, so a folder renamed or replaced meanwhile
// cannot redirect it.
class DestinationFolder {
public:
    // Activates the grant (its errors pass through) and opens the folder
    // read-only as a folder, refusing a symbolic link; localIO when that fails.
    explicit DestinationFolder(const FolderGrant& grant);

    const std::string& path() const { return path_; }
    int descriptor() const { return folder_.get(); }

    // The status of name itself, a symbolic link not followed; none when
    // nothing has that name, localIO for any other failure.
    std::optional<struct stat> status(const std::string& name) const;
    // openat with close-on-exec and no-follow added; localIO on failure.
    platform::FileDescriptor open(const std::string& name, int flags) const;
    // Every name in the folder, hidden ones included; the std::system_error of
    // the listing passes through.
    std::vector<std::string> names() const;
    // fsync of the folder; localIO on failure.
    void sync() const;

    // Whether status, of a name in this folder, is the recorded stage: its
    // inode on the stage's device or on this folder's own. The folder was
    // proven by its lasting volume text, so a device number handed out anew
    // since the stage was recorded (after a reboot, on btrfs or NFS) still
    // finds the partial.
    bool holdsStage(const struct stat& status, const TransferRecord::Stage& stage) const;

private:
    std::string path_;
    platform::FileDescriptor folder_;
    dev_t device_;
};

} // namespace tervalane
