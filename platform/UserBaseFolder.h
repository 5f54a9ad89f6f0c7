#pragma once

#include <optional>
#include <string>

namespace tervalane::platform {

// One of the user's XDG base folders: the variable's value when it is an
// absolute path (a relative one is ignored, as the base-folder rules ask),
// else belowHome inside the home folder ($HOME when absolute, else the
// password database's entry); nothing when that is needed and there is no
// home. Each caller decides what no home means for it.
std::optional<std::string> userBaseFolder(const char* variable, const char* belowHome);

} // namespace tervalane::platform
