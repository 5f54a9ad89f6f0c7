#pragma once

#include "kit/HalvexPreferences.h"

#include <memory>

namespace halvex {

// The kit's checker for the maker's news, as far as the settings need it
// today: the switch that turns the checks off. The online services complete
// it with the checks, their change callback and the news window.
//
// Main thread only.
class HalvexAnnouncementService {
public:
    static constexpr const char* checksDisabledKey = "WebNoticesCheckDisabled";

    explicit HalvexAnnouncementService(std::shared_ptr<HalvexPreferences> preferences);

    HalvexPreferences& preferences() const { return *preferences_; }

    // Stores the inverse of the wanted state as one verified write; false
    // when it was not stored.
    bool setChecksEnabled(bool enabled);

private:
    std::shared_ptr<HalvexPreferences> preferences_;
};

} // namespace halvex
