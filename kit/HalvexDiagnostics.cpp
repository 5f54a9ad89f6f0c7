#include "kit/HalvexDiagnostics.h"

#include "platform/Unicode.h"

#include <ctime>

namespace halvex {

namespace {

// Beyond this many bytes a message is looked at only up to here: the cut
// lies far before it for any text people write.
constexpr std::size_t largestScan = 1 << 20;

// The length in bytes of the first `characters` UTF-8 code points of `text`;
// a byte that does not start one counts as one.
std::size_t codePointPrefixLength(std::string_view text, std::size_t characters) {
    std::size_t i = 0;
    for (std::size_t counted = 0; i < text.size() && counted < characters; ++counted) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

// The length in bytes of the first `characters` grapheme clusters; code
// points for text that is not UTF-8.
std::size_t prefixLength(std::string_view text, std::size_t characters) {
    const std::string_view scanned = text.substr(0, codePointPrefixLength(text, largestScan));
    if (tervalane::unicode::isValidUtf8(scanned)) {
        try {
            const std::vector<std::size_t> boundaries =
                tervalane::unicode::graphemeBoundaries(scanned);
            if (characters < boundaries.size() &&
                (boundaries[characters] < scanned.size() || scanned.size() == text.size()))
                return boundaries[characters];
            if (scanned.size() == text.size())
                return text.size();
        } catch (const std::exception&) {
        }
    }
    return codePointPrefixLength(text, characters);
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

void HalvexDiagnostics::clear() {
    std::lock_guard guard(mutex_);
    lines_.clear();
}

std::string HalvexDiagnostics::text() const {
    std::lock_guard guard(mutex_);
    std::string joined;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0)
            joined += '\n';
        joined += lines_[i];
    }
    return joined;
}

std::vector<std::string> HalvexDiagnostics::lines() const {
    std::lock_guard guard(mutex_);
    return {lines_.begin(), lines_.end()};
}

} // namespace halvex
