#pragma once

#include <string>
#include <string_view>

namespace tervalane::platform {

// An absolute path with repeated and trailing slashes, "." and ".." removed by
// text alone, as the platform standardizes file URLs; symbolic links are not
// resolved. ".." at the root stays at the root.
std::string standardizedPath(std::string_view absolute);

} // namespace tervalane::platform
