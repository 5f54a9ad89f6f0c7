#pragma once

#include <string>
#include <vector>

namespace tervalane::platform {

// The names in the folder open as folder, without "." and "..", in the order
// the file system lists them. Reads through its own open of ".", so the
// caller's descriptor is left as it was. Failure: std::system_error.
std::vector<std::string> folderEntryNames(int folder);

} // namespace tervalane::platform
