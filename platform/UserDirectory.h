#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tervalane::platform {

// A folder of the user's XDG user-dirs.dirs ("XDG_DESKTOP_DIR",
// "XDG_DOWNLOAD_DIR") in the XDG config folder, with "$HOME" read as home:
// only when it lies below home (not home itself, which the file uses to switch
// a folder off), standardized; none otherwise or when it is not set.
std::optional<std::string> userDirectory(std::string_view key, const std::string& home);

} // namespace tervalane::platform
