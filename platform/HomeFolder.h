#pragma once

#include <optional>
#include <string>

namespace tervalane::platform {

// The user's home folder: $HOME when it is an absolute path, else the
// password database's entry for this user; nothing when neither has one.
std::optional<std::string> homeFolder();

} // namespace tervalane::platform
