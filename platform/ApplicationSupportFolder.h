#pragma once

#include <string>

namespace tervalane::platform {

// The user's application-support folder: $XDG_DATA_HOME when it is an absolute
// path, else ~/.local/share. It is created with mode 0700 when missing and
// resolved with realpath, so a symlinked home works and later no-follow checks
// apply only below it.
std::string resolveApplicationSupportFolder();

// resolveApplicationSupportFolder(), resolved on the first call of the process
// and the same text for every later call.
const std::string& applicationSupportFolder();

} // namespace tervalane::platform
