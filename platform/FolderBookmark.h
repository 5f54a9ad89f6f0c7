#pragma once

#include "platform/Bytes.h"

#include <string>

// What this system keeps in place of a security-scoped bookmark: a versioned
// blob with the folder's real path, volume text, inode and birth time, and its
// parent's path and inode. There is no sandbox on Linux, so no access is started or
// stopped; the blob only finds the folder again. Proving that what it finds is
// the chosen folder is the caller's business (it compares volume and inode).
namespace tervalane::platform {

// Fails with the std::system_error of the failed call; ENOTDIR when path is not
// a folder itself (a symbolic link to one included).
Bytes createFolderBookmark(const std::string& path);

// The folder's path now: the recorded path when the same folder is still there;
// else the entry of the recorded parent that is that folder (it was renamed
// within its parent); else whatever is now at the recorded path, for the caller
// to refuse. Nothing at the path is the std::system_error of lstat; a folder
// born later under the chosen one's inode number is ESTALE; a blob this system
// did not write is EINVAL.
std::string resolveFolderBookmark(const Bytes& bookmark);

} // namespace tervalane::platform
