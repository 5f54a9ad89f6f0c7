#pragma once

#include "kit/HalvexKeychainSecretStore.h"
#include "kit/HalvexSecurityError.h"
#include "store/SavedSite.h"
#include "store/SitePasswords.h"

#include <optional>
#include <string>

namespace tervalane::testing {

// The site-password items of the test session's keyring, read directly.
inline const halvex::HalvexKeychainSecretStore& siteKeyring() {
    static const halvex::HalvexKeychainSecretStore keyring(
        std::string(sitePasswords::service),
        halvex::HalvexKeychainSecretStore::Storage::deviceOnly);
    return keyring;
}

inline std::optional<std::string> itemOf(const SavedSite& site) {
    const auto bytes = siteKeyring().read(site.credentialAccount());
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// The real keyring, made to fail on command.
class FailingSecretStore final : public halvex::HalvexSecretStore {
public:
    // How many writes and removes still succeed; negative: all of them.
    mutable int changesLeft = -1;
    // Only the one change after them fails; the later ones succeed again.
    bool failOnce = false;
    bool failReads = false;

    std::optional<std::vector<std::uint8_t>> read(const std::string& account) const override {
        if (failReads)
            throw failure();
        return siteKeyring().read(account);
    }
    void write(std::span<const std::uint8_t> data, const std::string& account) const override {
        change();
        siteKeyring().write(data, account);
    }
    void remove(const std::string& account) const override {
        change();
        siteKeyring().remove(account);
    }

private:
    static halvex::HalvexSecurityError failure() {
        return halvex::HalvexSecurityError::operation(halvex::keychainStatus::internalFailure);
    }
    void change() const {
        if (changesLeft == 0) {
            if (failOnce)
                changesLeft = -1;
            throw failure();
        }
        if (changesLeft > 0)
            --changesLeft;
    }
};

} // namespace tervalane::testing
