#pragma once

#include "kit/HalvexSecretStore.h"
#include "platform/SecretText.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervalane {

// The keyring is not part of a database transaction. The site-password items
// a store transaction changes go through here, which reads each item before
// changing it so that a failed transaction can put every one of them back.
class SitePasswordChanges {
public:
    explicit SitePasswordChanges(const halvex::HalvexSecretStore& vault) : vault_(vault) {}
    SitePasswordChanges(const SitePasswordChanges&) = delete;
    SitePasswordChanges& operator=(const SitePasswordChanges&) = delete;

    // The keyring's failures are thrown unchanged; a change that failed is not
    // recorded, so it is not undone either.
    void write(const std::string& account, std::string_view password);
    void remove(const std::string& account);

    // Gives every changed item its earlier contents again, the latest change
    // first; an item that did not exist before is removed. False when any
    // put-back failed (the others are still attempted).
    bool putBack() const noexcept;

private:
    struct Earlier {
        std::string account;
        std::optional<SecretText> contents;
    };

    const halvex::HalvexSecretStore& vault_;
    std::vector<Earlier> changed_;
};

} // namespace tervalane
