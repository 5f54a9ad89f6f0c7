#include "kit/HalvexLoginItemController.h"

namespace halvex {

using tervalane::platform::AutostartEntry;
using tervalane::platform::AutostartError;
using tervalane::platform::AutostartState;
using tervalane::platform::currentExecutable;

HalvexLoginItemController::HalvexLoginItemController(
    std::shared_ptr<HalvexPreferences> preferences, std::string displayName,
    std::optional<std::string> legacyHelperIdentifier, std::string migrationPrefix,
    std::string requestedPreferenceKey, bool allowsRegistration)
    : preferences_(std::move(preferences)), displayName_(std::move(displayName)),
      helperIdentifier_(std::move(legacyHelperIdentifier)),
      migrationPrefix_(std::move(migrationPrefix)), allowsRegistration_(allowsRegistration),
      requestedPreferenceKey_(std::move(requestedPreferenceKey)),
      entry_(preferences_->bundleIdentifier(), displayName_) {}

AutostartState HalvexLoginItemController::entryState() const {
    return entry_.state(currentExecutable());
}

HalvexLoginItemController::Status HalvexLoginItemController::status() const {
    if (!allowsRegistration_)
        return Status::debugBuild;
    switch (entryState()) {
    case AutostartState::notRegistered:
        return Status::notRegistered;
    case AutostartState::enabled:
        return Status::enabled;
    case AutostartState::notFound:
        return Status::notFound;
    case AutostartState::unavailable:
        return Status::unavailable;
    }
    return Status::unavailable;
}

// A desktop session starts its entries without asking, so nothing ever waits
// for approval here; the case stays for callers that show it.
bool HalvexLoginItemController::isEnabled() const {
    return status() == Status::enabled;
}

bool HalvexLoginItemController::needsApproval() const {
    return status() == Status::needsApproval;
}

std::string HalvexLoginItemController::statusText() const {
    switch (status()) {
    case Status::debugBuild:
        return "Debug builds do not register at login. The installed app can open at login.";
    case Status::notRegistered:
        return "Does not open at login";
    case Status::enabled:
        return "Installed: opens at login";
    case Status::needsApproval:
        return "Registered: needs approval in Startup Applications";
    case Status::notFound:
        return "Install " + displayName_ + " where its desktop entry can start it, then try again.";
    case Status::unavailable:
        break;
    }
    return "Login item status is unavailable.";
}

bool HalvexLoginItemController::setEnabled(bool enabled) {
    lastError_.clear();
    if (!allowsRegistration_)
        return true;
    const AutostartState state = entryState();
    if (enabled && state != AutostartState::enabled) {
        try {
            entry_.enable(currentExecutable());
        } catch (const AutostartError& error) {
            if (entryState() != AutostartState::enabled) {
                lastError_ = error.description();
                return false;
            }
        }
    } else if (!enabled && state != AutostartState::notRegistered) {
        try {
            entry_.disable();
        } catch (const AutostartError& error) {
            if (entryState() != AutostartState::notRegistered) {
                lastError_ = error.description();
                return false;
            }
        }
    }
    retireLegacyHelper();
    return true;
}

// The older arrangement started a helper through an entry of its own; hiding
// or removing that entry switches it off. A failure is tried again next time.
void HalvexLoginItemController::retireLegacyHelper() {
    const std::string retired = migrationPrefix_ + "MontereyLoginRetired";
    if (!helperIdentifier_ || flag(retired))
        return;
    try {
        AutostartEntry(*helperIdentifier_, displayName_).disable();
    } catch (const AutostartError&) {
        return;
    }
    store(retired, true);
}

void HalvexLoginItemController::initialize() {
    if (!allowsRegistration_)
        return;
    // An entry still naming the program's earlier place would read as off and
    // turn the wish off with it.
    bool followed = true;
    try {
        entry_.follow(currentExecutable());
    } catch (const AutostartError&) {
        followed = false;
    }
    const std::string pending = migrationPrefix_ + "MontereyLoginMigrationPending";
    const std::string migrated = migrationPrefix_ + "ModernLoginItemMigrated";
    if (flag(pending)) {
        if (!setEnabled(true))
            return;
        store(pending, false);
        store(migrated, true);
    }
    if (!flag(migrated)) {
        if (!setEnabled(flag(requestedPreferenceKey_)))
            return;
        store(migrated, true);
    }
    retireLegacyHelper();
    // The wish follows what the user changed in the desktop's own settings.
    if (followed && status() != Status::unavailable)
        store(requestedPreferenceKey_, isEnabled());
    preferences_->synchronize();
}

void HalvexLoginItemController::reconcileAfterPreferencesReload() {
    if (!setEnabled(flag(requestedPreferenceKey_)))
        return;
    store(migrationPrefix_ + "ModernLoginItemMigrated", true);
}

bool HalvexLoginItemController::flag(const std::string& key) const {
    return preferences_->boolValue(key, false);
}

// Each write is one verified change of its own; a failed one is put back by
// the store and not reported here.
void HalvexLoginItemController::store(const std::string& key, bool value) {
    preferences_->applyValues({{key, HalvexPreferenceValue(value)}});
}

} // namespace halvex
