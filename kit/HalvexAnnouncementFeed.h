#pragma once

#include "kit/HalvexAnnouncement.h"
#include "kit/HalvexFeedPolicy.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace halvex {

// The news reply's format, apart from the service's main-thread work so that
// the kit's engine library holds it. Plain C++ on any thread.
class HalvexAnnouncementFeed {
public:
    HalvexAnnouncementFeed() = delete;

    static constexpr std::size_t maximumFeedBytes = 1'048'576;

    // The notice of a news reply, none when it holds none. Throws HalvexError
    // (invalid): the XML reader's errors, conflicting notices, an invalid
    // field, an invalid identifier or an empty message.
    static std::optional<HalvexAnnouncement> parse(std::string_view body, HalvexFeedPolicy policy);
};

} // namespace halvex
