#pragma once

#include <string>

namespace tervalane::platform {

// $HOME when it is an absolute path, else the home folder of the user's
// account entry; throws std::system_error when there is none.
std::string homeFolder();

} // namespace tervalane::platform
