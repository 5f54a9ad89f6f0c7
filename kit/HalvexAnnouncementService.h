#pragma once

#include "kit/HalvexAnnouncement.h"
#include "kit/HalvexFeedPolicy.h"
#include "kit/HalvexPreferences.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace halvex {

// The kit's checker for the maker's news, as far as the settings need it
// today: the switch that turns the checks off. The online services complete
// it with the checks, their change callback and the news window.
//
// Main thread only.
class HalvexAnnouncementService {
public:
    static constexpr const char* checksDisabledKey = "WebNoticesCheckDisabled";

    static constexpr std::size_t maximumFeedBytes = 1'048'576;

    // The notice of a news reply, none when it holds none. Plain C++ on any
    // thread (defined with the kit's engine parts). Throws HalvexError
    // (invalid): the XML reader's errors, conflicting notices, an invalid
    // field, an invalid identifier or an empty message.
    static std::optional<HalvexAnnouncement> parse(std::string_view body, HalvexFeedPolicy policy);

    explicit HalvexAnnouncementService(std::shared_ptr<HalvexPreferences> preferences);

    HalvexPreferences& preferences() const { return *preferences_; }

    // Stores the inverse of the wanted state as one verified write; false
    // when it was not stored.
    bool setChecksEnabled(bool enabled);

private:
    std::shared_ptr<HalvexPreferences> preferences_;
};

} // namespace halvex
