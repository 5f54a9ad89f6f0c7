#pragma once

#include "platform/FileDescriptor.h"

#include <string>
#include <vector>

namespace tervalane::platform {

// Opens the folders names[0], names[0]/names[1], ... below base, creating each
// missing one with mode exactly 0700. base is trusted as given (a resolved
// base folder); below it each level must be a folder itself, not a symbolic
// link (ENOTDIR, as the no-follow open reports both), owned by this user
// without group or other write (EPERM), so nobody else can plant or swap what
// the program keeps there. Returns the last folder, open read-only. Failures
// are std::system_error.
FileDescriptor openPrivateFolders(const std::string& base, const std::vector<std::string>& names);

} // namespace tervalane::platform
