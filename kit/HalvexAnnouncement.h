#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace halvex {

// One notice of the maker.
struct HalvexAnnouncement {
    std::int64_t identifier = 0; // always above 0
    std::string title;           // 1 to 200 user-perceived characters
    std::string messageHTML;     // an HTML fragment, never empty
    // The further-reading page; only an address of the maker's website.
    std::optional<std::string> link;

    friend bool operator==(const HalvexAnnouncement&, const HalvexAnnouncement&) = default;
};

} // namespace halvex
