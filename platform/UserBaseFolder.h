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

// userBaseFolder() followed by below (when not empty), created with mode 0700
// when missing and resolved with realpath, so a symlinked home works and later
// no-follow checks apply only below it. What is kept there must not be
// created below "/": no home is a std::system_error (ENOENT).
std::string createdUserFolder(const char* variable, const char* belowHome,
                              const std::string& below = {});

} // namespace tervalane::platform
