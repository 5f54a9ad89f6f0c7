#include "kit/StoredDate.h"

#include <cmath>

namespace halvex {

std::optional<tervalane::Date>
StoredDate::legacyDate(const std::optional<HalvexPreferenceValue>& value) {
    if (!value || !value->date() || !std::isfinite(value->date()->secondsSinceReferenceDate))
        return std::nullopt;
    return tervalane::Date::fromSecondsSinceReferenceDate(value->date()->secondsSinceReferenceDate);
}

} // namespace halvex
