#pragma once

#include "transport/RemotePath.h"

#include <string>

namespace tervalane {

// The local path of the relative `path` under the folder `root` (absolute),
// standardized. A first, lexical filter before anything is opened: throws
// TervalaneError.unsafeName when the result would leave root or when an
// existing component below root is a symbolic link. Links above root (a
// linked home folder) are the user's own and are accepted; what is actually
// read is reached through descriptors that follow no link at all.
std::string localURL(const RemotePath& path, const std::string& root);

} // namespace tervalane
