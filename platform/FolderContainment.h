#pragma once

#include <string_view>

namespace tervalane::platform {

// Whether path's components begin with all of folder's: folder itself or
// anything below it, compared by components, so /a/bc is not inside /a/b.
// Both are standardized absolute paths.
inline bool isWithinFolder(std::string_view path, std::string_view folder) {
    if (folder == "/")
        return path.starts_with('/');
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

} // namespace tervalane::platform
