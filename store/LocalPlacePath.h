#pragma once

#include <cstddef>
#include <string_view>

namespace tervalane {

// A path saved places show and the home folder must have: begins with "/", at
// most 8192 bytes of well-formed UTF-8, no control or format character.
bool validLocalPlacePath(std::string_view path);

// 1 to maximumBytes bytes of well-formed UTF-8 without control or format
// characters.
bool isCleanText(std::string_view text, std::size_t maximumBytes);

} // namespace tervalane
