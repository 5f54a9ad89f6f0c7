#include "kit/HalvexAnnouncementService.h"

namespace halvex {

HalvexAnnouncementService::HalvexAnnouncementService(std::shared_ptr<HalvexPreferences> preferences)
    : preferences_(std::move(preferences)) {}

bool HalvexAnnouncementService::setChecksEnabled(bool enabled) {
    // The news checks start or stop here once they exist, from the stored value.
    return preferences_->applyValues({{checksDisabledKey, !enabled}});
}

} // namespace halvex
