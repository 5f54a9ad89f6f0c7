#include "platform/SystemVersion.h"

#include <charconv>
#include <cstdint>
#include <sys/utsname.h>

namespace tervalane::platform {

std::string systemVersionTriple() {
    utsname names{};
    if (uname(&names) != 0)
        return versionTriple("");
    return versionTriple(names.release);
}

std::string versionTriple(std::string_view kernelRelease) {
    std::uint64_t numbers[3] = {0, 0, 0};
    const char* at = kernelRelease.data();
    const char* const end = at + kernelRelease.size();
    // Numbers separated by dots; the first other byte ends them ("-18-amd64").
    for (std::uint64_t& number : numbers) {
        const auto [next, error] = std::from_chars(at, end, number);
        if (error != std::errc()) {
            number = 0;
            break;
        }
        if (next == end || *next != '.')
            break;
        at = next + 1;
    }
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
           std::to_string(numbers[2]);
}

} // namespace tervalane::platform
