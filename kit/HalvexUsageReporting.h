#pragma once

#include "kit/HalvexPreferences.h"

#include <memory>

namespace halvex {

// The kit's usage reporter, as far as the settings need it today: the user's
// consent to share usage statistics, off until given. The online services
// complete it with the reports themselves; until then nothing is sent.
//
// Main thread only.
class HalvexUsageReporting {
public:
    static constexpr const char* consentKey = "Halvex.Activity.Consent.v1";

    explicit HalvexUsageReporting(std::shared_ptr<HalvexPreferences> preferences);

    bool sharingEnabled() const;
    // One verified write; false when the choice was not stored.
    bool setSharingEnabled(bool enabled);

private:
    std::shared_ptr<HalvexPreferences> preferences_;
};

} // namespace halvex
