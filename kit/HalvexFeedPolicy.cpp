/*
 * Parses version texts under one of two syntaxes and orders them. versionComponents() picks the
 * parser from the policy's kind, and compare() sends both texts through it, so the two sides are
 * always read by the same rules.
 */
#include "kit/HalvexFeedPolicy.h"

#include "kit/HalvexVersion.h"

#include <algorithm>
#include <charconv>

namespace halvex {

namespace {

std::optional<std::vector<std::int64_t>> publicComponents(std::string_view text) {
    // Every accepted character is ASCII, so bytes count characters here.
    if (text.size() > 40)
        return std::nullopt;
    std::vector<std::int64_t> result;
    for (std::size_t start = 0;;) {
        // Without a further dot the segment runs to the end of the text. "1.20" gives "1" and then
        // "20".
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view segment = text.substr(start, dot - start);
        // An empty segment refuses "", "1..2" and "1.", and the count check refuses a fifth
        // component.
        if (segment.empty() || result.size() == 4 ||
            !std::all_of(segment.begin(), segment.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::int64_t value = 0;
        const auto [end, error] =
            std::from_chars(segment.data(), segment.data() + segment.size(), value);
        // With only digits left, this catches a value too large for 64 bits.
        if (error != std::errc())
            return std::nullopt;
        result.push_back(value);
        if (dot == text.size())
            return result;
        start = dot + 1;
    }
}

} // namespace

std::optional<std::vector<std::int64_t>>
HalvexFeedPolicy::versionComponents(std::string_view text) const {
    if (kind_ == Case::publicApp)
        return publicComponents(text);
    const auto lenient = HalvexVersion::components(text);
    if (!lenient)
        return std::nullopt;
    return std::vector<std::int64_t>(lenient->begin(), lenient->end());
}

std::optional<std::strong_ordering> HalvexFeedPolicy::compare(std::string_view a,
                                                              std::string_view b) const {
    const auto first = versionComponents(a);
    const auto second = versionComponents(b);
    if (!first || !second)
        return std::nullopt;
    const std::size_t length = std::max(first->size(), second->size());
    for (std::size_t i = 0; i < length; ++i) {
        // Comparing 1.2 with 1.2.1 reaches 0 against 1 at the third place, so the first is older.
        const std::int64_t x = i < first->size() ? (*first)[i] : 0;
        const std::int64_t y = i < second->size() ? (*second)[i] : 0;
        if (x != y)
            return x <=> y;
    }
    return std::strong_ordering::equal;
}

} // namespace halvex
