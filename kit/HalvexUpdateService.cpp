#include "kit/HalvexUpdateService.h"

namespace halvex {

HalvexUpdateService::HalvexUpdateService(std::shared_ptr<HalvexPreferences> preferences)
    : preferences_(std::move(preferences)) {}

bool HalvexUpdateService::automaticChecksEnabled() const {
    return preferences_->boolValue(automaticChecksKey, true);
}

void HalvexUpdateService::setAutomaticChecksEnabled(bool enabled) {
    preferences_->applyValues({{automaticChecksKey, enabled}});
    notify();
}

void HalvexUpdateService::reportCheck(bool checking, std::string message) {
    checking_ = checking;
    lastMessage_ = std::move(message);
    notify();
}

void HalvexUpdateService::notify() const {
    if (changed_)
        changed_();
}

} // namespace halvex
