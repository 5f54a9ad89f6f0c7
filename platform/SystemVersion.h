#pragma once

#include <string>
#include <string_view>

namespace tervalane::platform {

// The system version the maker's web service is told: the first three
// numbers of the running kernel's release, "6.1.0" for "6.1.0-18-amd64".
// Nothing else about the machine leaves it this way.
std::string systemVersionTriple();

// The same for a given release text; a missing or unreadable number is 0.
std::string versionTriple(std::string_view kernelRelease);

} // namespace tervalane::platform
