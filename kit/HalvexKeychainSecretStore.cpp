/*
 * Reads, writes and deletes secrets in the system keyring, addressed by a fixed service name and
 * an account given with each call. The public methods differ mainly in the interaction mode they
 * pass on; readItem and writeItem check the arguments, call the keyring and turn a bad status into
 * an exception. No state changes after construction, so calls need no particular order.
 */
#include "kit/HalvexKeychainSecretStore.h"

#include "kit/HalvexSecurityError.h"
#include "platform/Keyring.h"
#include "platform/Unicode.h"

namespace halvex {

namespace {

using tervalane::platform::KeyringStatus;

constexpr std::size_t maximumNameSize = 512;

// The one mapping from the keyring layer's statuses to the kit's codes.
std::int32_t statusCode(KeyringStatus status) {
    switch (status) {
    case KeyringStatus::unavailable:
        return keychainStatus::notAvailable;
    case KeyringStatus::needsUser:
        return keychainStatus::interactionNotAllowed;
    case KeyringStatus::denied:
        return keychainStatus::missingPermission;
    // The callers deal with ok before asking for a code, and readItem also with notFound. With no
    // default label, a compiler that warns about unhandled enumerators points here when
    // KeyringStatus grows.
    case KeyringStatus::ok:
    case KeyringStatus::notFound:
    case KeyringStatus::failed:
        break;
    }
    return keychainStatus::internalFailure;
}

void checkAccount(const std::string& account) {
    if (!HalvexKeychainSecretStore::isValidName(account))
        throw HalvexSecurityError::invalidConfiguration();
}

std::optional<std::vector<std::uint8_t>> readItem(const std::string& service,
                                                  const std::string& account,
                                                  tervalane::platform::KeyringInteraction how) {
    checkAccount(account);
    auto secret = tervalane::platform::keyringRead(service, account, how);
    // A missing item is an ordinary answer, not an error, so this test has to come before the one
    // that throws for everything except ok.
    if (secret.status == KeyringStatus::notFound)
        return std::nullopt;
    if (secret.status != KeyringStatus::ok)
        throw HalvexSecurityError::operation(statusCode(secret.status));
    // A member of a local is not moved implicitly on return; without std::move the secret's bytes
    // would be copied.
    return std::move(secret.bytes);
}

void writeItem(const std::string& service, const std::string& account,
               std::span<const std::uint8_t> data, tervalane::platform::KeyringInteraction how) {
    // Sizes 1 and 1,048,576 pass; 0 and 1,048,577 are refused before the keyring sees any data.
    if (data.empty() || data.size() > HalvexKeychainSecretStore::maximumDataSize)
        throw HalvexSecurityError::invalidConfiguration();
    checkAccount(account);
    auto status = tervalane::platform::keyringWrite(service, account, data, how);
    if (status != KeyringStatus::ok)
        throw HalvexSecurityError::operation(statusCode(status));
}

} // namespace

HalvexKeychainSecretStore::HalvexKeychainSecretStore(std::string service, Storage storage)
    : service_(std::move(service)), storage_(storage) {
    // Tests the member, because the parameter has already been moved from. Throwing here means no
    // store is constructed with a bad service name, so the other methods check only the account.
    if (!isValidName(service_))
        throw HalvexSecurityError::invalidConfiguration();
}

bool HalvexKeychainSecretStore::isValidName(const std::string& name) {
    return tervalane::unicode::isSizedPrintableText(name, maximumNameSize);
}

std::optional<std::vector<std::uint8_t>>
HalvexKeychainSecretStore::read(const std::string& account) const {
    return readItem(service_, account, tervalane::platform::KeyringInteraction::allowed);
}

std::optional<std::vector<std::uint8_t>>
HalvexKeychainSecretStore::readWithoutUserInteraction(const std::string& account) const {
    // When the keyring answers needsUser, the caller gets an exception carrying
    // interactionNotAllowed, while an empty optional still means that no such item exists.
    return readItem(service_, account, tervalane::platform::KeyringInteraction::forbidden);
}

void HalvexKeychainSecretStore::write(std::span<const std::uint8_t> data,
                                      const std::string& account) const {
    writeItem(service_, account, data, tervalane::platform::KeyringInteraction::allowed);
}

void HalvexKeychainSecretStore::writeWithoutUserInteraction(std::span<const std::uint8_t> data,
                                                            const std::string& account) const {
    writeItem(service_, account, data, tervalane::platform::KeyringInteraction::forbidden);
}

void HalvexKeychainSecretStore::remove(const std::string& account) const {
    checkAccount(account);
    auto status = tervalane::platform::keyringDelete(service_, account);
    if (status != KeyringStatus::ok)
        throw HalvexSecurityError::operation(statusCode(status));
}

} // namespace halvex
