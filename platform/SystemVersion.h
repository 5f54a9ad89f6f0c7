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

// The operating system's version text for a crash report, which the user
// reads before anything is sent: the distribution's pretty name from
// os-release and the kernel release, as in
// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64". One line of
// printable text.
std::string systemVersionText();

// The same from an os-release file's content and a kernel release; a missing
// PRETTY_NAME reads as "Linux", as os-release(5) says.
std::string systemVersionText(std::string_view osRelease, std::string_view kernelRelease);

} // namespace tervalane::platform
