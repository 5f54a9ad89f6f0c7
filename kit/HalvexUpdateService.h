#pragma once

#include "kit/HalvexPreferences.h"

#include <functional>
#include <memory>
#include <string>

namespace halvex {

// The kit's update checker, as far as the settings need it today: the
// automatic-check switch and the state of the running check. The online
// services complete it with the checks themselves (the timer, the feed, the
// update window); until then no check runs and the state stays idle.
//
// Main thread only.
class HalvexUpdateService {
public:
    static constexpr const char* automaticChecksKey = "CheckUpdatesAtStartup";
    static constexpr const char* lastCheckKey = "SoftwareUpdateLastCheck";

    explicit HalvexUpdateService(std::shared_ptr<HalvexPreferences> preferences);

    HalvexPreferences& preferences() const { return *preferences_; }

    bool checking() const { return checking_; }
    const std::string& lastMessage() const { return lastMessage_; }

    bool automaticChecksEnabled() const;
    // One verified write of the switch (its result is not looked at: readers
    // see what is stored), then the change callback.
    void setAutomaticChecksEnabled(bool enabled);

    // Runs after every change of the switch or of the check state.
    void setChangeCallback(std::function<void()> callback) { changed_ = std::move(callback); }

    // Where a check reports its progress: running or not, and its status
    // message. Calls the change callback.
    void reportCheck(bool checking, std::string message);

private:
    void notify() const;

    std::shared_ptr<HalvexPreferences> preferences_;
    bool checking_ = false;
    std::string lastMessage_;
    std::function<void()> changed_;
};

} // namespace halvex
