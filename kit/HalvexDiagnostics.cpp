#include "kit/HalvexDiagnostics.h"

#include <ctime>

namespace halvex {

namespace {

// The length in bytes of the first `characters` UTF-8 characters of `text`;
// a byte that does not start a character counts as one.
std::size_t prefixLength(std::string_view text, std::size_t characters) {
    std::size_t i = 0;
    for (std::size_t counted = 0; i < text.size() && counted < characters; ++counted) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

std::string now() {
    std::time_t seconds = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace

HalvexDiagnostics& HalvexDiagnostics::shared() {
    static HalvexDiagnostics log;
    return log;
}

void HalvexDiagnostics::record(std::string_view text) {
    std::string line = now() + "  ";
    line.append(text.substr(0, prefixLength(text, maximumCharacters)));
    std::lock_guard guard(mutex_);
    lines_.push_back(std::move(line));
    while (lines_.size() > maximumLines)
        lines_.pop_front();
}

std::vector<std::string> HalvexDiagnostics::lines() const {
    std::lock_guard guard(mutex_);
    return {lines_.begin(), lines_.end()};
}

} // namespace halvex
