#pragma once

#include "kit/HalvexPreferences.h"
#include "platform/AutostartEntry.h"

#include <memory>
#include <optional>
#include <string>

namespace halvex {

// Opens the application at login through its Startup Applications entry
// (named after the preference domain), keeps the user's wish in a preference,
// and carries an older arrangement over once: the wish is applied to the
// entry and an older helper's entry is switched off for good. Meant for the
// main thread; every call blocks on the disk.
class HalvexLoginItemController {
public:
    enum class Status { notRegistered, enabled, needsApproval, notFound, unavailable, debugBuild };

    // allowsRegistration false (a debug build): nothing is ever registered or
    // removed.
    HalvexLoginItemController(std::shared_ptr<HalvexPreferences> preferences,
                              std::string displayName,
                              std::optional<std::string> legacyHelperIdentifier,
                              std::string migrationPrefix, std::string requestedPreferenceKey,
                              bool allowsRegistration);

    Status status() const;
    // Registered and starting at login (an item awaiting approval counts).
    bool isEnabled() const;
    bool needsApproval() const;
    std::string statusText() const;
    // Why the last change failed, as shown to the user; empty after a success.
    const std::string& lastError() const { return lastError_; }

    // Applies a pending carry-over or the stored wish once, retires the older
    // helper and stores the real state back as the wish.
    void initialize();
    // True when the entry ends in the wanted state.
    bool setEnabled(bool enabled);
    void reconcileAfterPreferencesReload();

private:
    // The entry's state, by the same reading status() and setEnabled use.
    tervalane::platform::AutostartState entryState() const;
    void retireLegacyHelper();
    bool flag(const std::string& key) const;
    void store(const std::string& key, bool value);

    std::shared_ptr<HalvexPreferences> preferences_;
    std::string displayName_;
    std::optional<std::string> helperIdentifier_;
    std::string migrationPrefix_;
    bool allowsRegistration_;
    std::string requestedPreferenceKey_;
    std::string lastError_;
    tervalane::platform::AutostartEntry entry_;
};

} // namespace halvex
