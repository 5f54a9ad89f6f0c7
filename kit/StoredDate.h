#pragma once

#include "kit/HalvexPreferences.h"
#include "platform/Date.h"

#include <optional>
#include <string_view>

namespace halvex {

// Reading of dates that the kit's online services store in the preferences.
struct StoredDate {
    // The date a stored value stands for, or nothing: a date as it is; a
    // finite number (not a Boolean) as seconds since 1904-01-01 local time,
    // taken with the time zone's offset now; a text by parse(), else as
    // such a number.
    static std::optional<tervalane::Date>
    legacyDate(const std::optional<HalvexPreferenceValue>& value);

    // "yyyy-MM-dd HH:mm:ss" or with "T", in UTC after "Z", at an offset of at
    // most +-14:00, or in the current time zone without either; a time that
    // does not exist there (a date like 02-30, a daylight-saving gap) is none.
    static std::optional<tervalane::Date> parse(std::string_view text);
};

} // namespace halvex
