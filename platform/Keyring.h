#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tervalane::platform {

// The desktop keyring, reached through the Secret Service on the session bus
// (GNOME Keyring, KWallet). One item per service and account, both stored as
// attributes; new items go to the default collection. There is deliberately no
// file fallback: without a Secret Service every call reports `unavailable`.
//
// Every call blocks until the service answers (and, where the user may be
// asked, until the user answers): call from a worker thread.

enum class KeyringStatus {
    ok,
    notFound,
    unavailable, // no session bus, or no Secret Service on it
    needsUser,   // the collection is locked, or the user dismissed the unlock prompt
    denied,      // the service or the bus refused access
    failed,      // anything else the service reported
};

enum class KeyringInteraction {
    allowed,   // the service may ask the user to unlock the collection
    forbidden, // never unlocks: a locked item reads as `needsUser`
};

struct KeyringSecret {
    KeyringStatus status;
    std::vector<std::uint8_t> bytes; // only for `ok`
};

KeyringSecret keyringRead(const std::string& service, const std::string& account,
                          KeyringInteraction interaction);

// Adds the item or replaces the secret of the existing one. The item's label
// is made from the service and the account, never from the secret. With
// `forbidden`, a locked or missing default collection is `needsUser` and
// nothing is asked or written (the service would prompt to unlock or to
// create it).
KeyringStatus keyringWrite(const std::string& service, const std::string& account,
                           std::span<const std::uint8_t> secret,
                           KeyringInteraction interaction = KeyringInteraction::allowed);

// `ok` also when there was no such item.
KeyringStatus keyringDelete(const std::string& service, const std::string& account);

} // namespace tervalane::platform
