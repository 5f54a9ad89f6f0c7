#pragma once

#include <string>
#include <string_view>

namespace tervalane::platform {

// An absolute path with every symbolic link of its existing part resolved, as
// realpath does, and the missing rest kept as given; "." and ".." are removed
// and repeated slashes dropped. So a path is free of links exactly when this
// equals standardizedPath of it, whether or not all of it exists, and lstat of
// the result then tells what is there. A ".." inside the missing rest goes
// back into the existing part, which is resolved again from there.
// Failure: std::system_error of realpath, for anything but a missing component
// or one below a file (ENOENT, ENOTDIR), or EINVAL for a relative path.
std::string resolvedPath(std::string_view absolute);

} // namespace tervalane::platform
