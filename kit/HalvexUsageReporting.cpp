#include "kit/HalvexUsageReporting.h"

namespace halvex {

HalvexUsageReporting::HalvexUsageReporting(std::shared_ptr<HalvexPreferences> preferences)
    : preferences_(std::move(preferences)) {}

bool HalvexUsageReporting::sharingEnabled() const {
    return preferences_->boolValue(consentKey, false);
}

bool HalvexUsageReporting::setSharingEnabled(bool enabled) {
    return preferences_->applyValues({{consentKey, enabled}});
}

} // namespace halvex
