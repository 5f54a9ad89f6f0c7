#include "platform/SystemVersion.h"

#include "platform/Unicode.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>

namespace tervalane::platform {

namespace {

// Long enough for any distribution's name, short enough that the crash
// report's header keeps its room.
constexpr std::size_t largestPart = 128;

// A shell-style value: quoted with " or ', backslash escaping the next
// character inside double quotes, as os-release(5) allows.
std::string unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        std::string text;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (quote == '"' && value[i] == '\\' && i + 1 < value.size())
                ++i;
            text += value[i];
        }
        return text;
    }
    return std::string(value);
}

// Control characters become blanks so the text stays on its line; the text is
// cut at a character boundary.
std::string oneLine(std::string_view text) {
    std::string line = unicode::decodeUtf8WithReplacement(text);
    for (char& byte : line)
        if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F)
            byte = ' ';
    if (line.size() > largestPart) {
        std::size_t cut = largestPart;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        line.resize(cut);
    }
    return line;
}

std::string fileText(const char* path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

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

std::string systemVersionText(std::string_view osRelease, std::string_view kernelRelease) {
    std::string name = "Linux";
    std::istringstream lines{std::string(osRelease)};
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("PRETTY_NAME="))
            name = unquoted(std::string_view(line).substr(12));
    return oneLine(name) + ", Linux " + oneLine(kernelRelease);
}

std::string systemVersionText() {
    std::string osRelease = fileText("/etc/os-release");
    if (osRelease.empty())
        osRelease = fileText("/usr/lib/os-release");
    struct utsname system {};
    uname(&system);
    return systemVersionText(osRelease, system.release);
}

} // namespace tervalane::platform
