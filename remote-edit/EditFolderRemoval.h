#pragma once

#include <optional>
#include <string>
#include <sys/stat.h>

namespace tervalane::remoteEdit {

// The device and inode that prove a folder is the one a call made.
struct FolderMade {
    dev_t device;
    ino_t inode;
};

// Removes the folder name inside the open folder edits with everything in
// it, on descriptors: no link is followed and nothing on another file system
// is touched. With made, only while name is still that very folder. Failures
// are ignored: whatever cannot be removed stays.
void removeFolderAt(int edits, const std::string& name,
                    const std::optional<FolderMade>& made = std::nullopt);

} // namespace tervalane::remoteEdit
