/*
 * Splits a version text at its dots and turns the first three segments into integers, refusing the
 * whole text when one of those has no leading digit or too large a value.
 */
#include "kit/HalvexVersion.h"

#include <charconv>
#include <vector>

namespace halvex {

std::optional<std::array<std::int64_t, 3>> HalvexVersion::components(std::string_view text) {
    std::vector<std::string_view> segments;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        // With no further dot, the length computed from npos exceeds what is left, so substr takes
        // the remainder; empty text gives one empty segment, refused below.
        segments.push_back(text.substr(start, dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (segments.size() > 8)
        return std::nullopt;
    std::array<std::int64_t, 3> result{0, 0, 0};
    for (std::size_t i = 0; i < segments.size() && i < result.size(); ++i) {
        const std::string_view segment = segments[i];
        std::size_t digits = 0;
        while (digits < segment.size() && segment[digits] >= '0' && segment[digits] <= '9')
            ++digits;
        if (digits == 0)
            return std::nullopt;
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(segment.data(), segment.data() + digits, value);
        // A digit run too long for 64 bits fails through the error code, leaving value at 0, so
        // both tests are needed.
        if (error != std::errc() || value > maximumComponent)
            return std::nullopt;
        result[i] = value;
    }
    return result;
}

} // namespace halvex
