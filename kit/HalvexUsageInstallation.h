#pragma once

#include "kit/HalvexKeychainSecretStore.h"
#include "kit/HalvexPreferences.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace halvex {

// The key of one distribution channel's usage-reporting value, so that every
// channel keeps its own schedule and installation.
std::string usageChannelKey(const std::string& channel, const std::string& suffix);

// The identity a usage report is sent under: a random identifier and a random
// token that the service echoes. The token is a secret: it lives only in the
// keyring and in the report's HTTPS body.
struct HalvexUsageInstallation {
    tervalane::Uuid id;
    std::string token; // 64 lower-case hexadecimal digits

    // The identifier as reports and the identifier preference carry it.
    std::string lowerCaseId() const;

    // {"id": upper-case identifier, "token": ...}
    std::vector<std::uint8_t> encoded() const;
    // Either letter case for the identifier; none for anything else.
    static std::optional<HalvexUsageInstallation> decode(std::span<const std::uint8_t> data);

    friend bool operator==(const HalvexUsageInstallation&,
                           const HalvexUsageInstallation&) = default;
};

// Keeps one channel's installation: the keyring item (account
// "<channel>.installation") and the identifier preference naming the identifier
// the item must hold. Blocking (keyring): run it off the main thread. It is
// called from a timer, so it never makes the keyring ask the user: neither its
// reads nor its writes unlock, and a locked keyring is an error (to retry
// later) rather than a missing item, which would make a new record each time.
class HalvexUsageInstallationRecord {
public:
    static constexpr const char* identifierSuffix = "Installation.v1";

    // The keyring store for the preference store's bundle identifier; none for
    // an empty identifier or a service name the keyring store refuses.
    static std::optional<HalvexKeychainSecretStore>
    deviceStore(const std::string& bundleIdentifier);

    HalvexUsageInstallationRecord(std::shared_ptr<HalvexPreferences> preferences,
                                  std::optional<HalvexKeychainSecretStore> secretStore,
                                  std::string channel);

    std::string identifierKey() const;
    std::string account() const;

    // The valid record, made anew (written, read back, then named by the
    // identifier preference) when either half is missing, unreadable,
    // inconsistent or malformed. Throws HalvexError (storage) without a usable
    // keyring or when the new record could not be saved, the preference
    // store's HalvexError when it cannot be read, and HalvexSecurityError for
    // a locked keyring or a failed random source.
    HalvexUsageInstallation installation() const;

private:
    std::optional<HalvexUsageInstallation> stored() const;
    HalvexUsageInstallation makeNew() const;

    std::shared_ptr<HalvexPreferences> preferences_;
    std::optional<HalvexKeychainSecretStore> secretStore_;
    std::string channel_;
};

} // namespace halvex
