#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tervalane::platform {

// A whole number of seconds as the desktop shows a duration in a progress row:
// ICU's measure format in its short width, units days, hours, minutes and
// seconds, the first two units that are not zero ("2 hr, 5 min", "45 sec").
// Anything below 1 second reads as "0 sec". locale: an ICU locale name;
// empty is the process's default locale.
std::string abbreviatedDuration(std::int64_t seconds, std::string_view locale = {});

} // namespace tervalane::platform
