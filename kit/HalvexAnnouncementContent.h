#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvex {

// Cleaning a notice's title and checking its link.
class HalvexAnnouncementContent {
public:
    HalvexAnnouncementContent() = delete;

    static constexpr std::size_t maximumTitleLength = 200; // user-perceived characters
    static constexpr std::string_view fallbackTitle = "Important notice from Halvex Software!";

    // Script and style blocks dropped, other tags as spaces, the basic
    // entities decoded after that, white space collapsed to single spaces,
    // the first 200 user-perceived characters; the fallback when nothing is
    // left.
    static std::string title(std::string_view raw);

    // The trimmed text when it is an https address on the maker's bare
    // domain or its "www." host (any case), without user or password, on no
    // port or 443; path, query and fragment as written.
    static std::optional<std::string> trustedURL(std::string_view text);
    // The same rule for a given bare domain.
    static std::optional<std::string> trustedURL(std::string_view text,
                                                 std::string_view bareDomain);
};

} // namespace halvex
