#pragma once

#include "kit/HalvexPreferences.h"
#include "platform/Date.h"

#include <optional>

namespace halvex {

// Reading of dates that the kit's online services store in the preferences.
struct StoredDate {
    // The date a stored value stands for, or nothing. For now a stored
    // property-list date; the update service adds the older forms it once
    // wrote when it is built in full.
    static std::optional<tervalane::Date>
    legacyDate(const std::optional<HalvexPreferenceValue>& value);
};

} // namespace halvex
