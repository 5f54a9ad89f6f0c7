#pragma once

#include <string_view>

namespace tervalane {

// A path saved places show and the home folder must have: begins with "/", at
// most 8192 bytes of well-formed UTF-8, no control or format character.
bool validLocalPlacePath(std::string_view path);

} // namespace tervalane
