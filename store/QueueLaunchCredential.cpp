/*
 * Fetches a site password without user interaction. The account's form is checked before the
 * keyring is opened, and a bad form and a keyring error both surface as credentialRequired, so
 * callers handle one failure.
 */
#include "store/QueueLaunchCredential.h"

#include "kit/HalvexKeychainSecretStore.h"
#include "kit/HalvexSecurityError.h"
#include "store/SitePasswords.h"
#include "store/TransferQueueFailure.h"

#include <algorithm>

namespace tervalane {

namespace {

// An upper-case digit fails, as do 63 or 65 characters.
bool isSiteAccount(const std::string& account) {
    return account.size() == 64 && std::all_of(account.begin(), account.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

std::optional<Bytes> QueueLaunchCredential::read(const std::string& account) {
    if (!isSiteAccount(account))
        throw TransferQueueFailure(TransferQueueFailure::Case::credentialRequired);
    try {
        const halvex::HalvexKeychainSecretStore keyring(
            std::string(sitePasswords::service),
            halvex::HalvexKeychainSecretStore::Storage::deviceOnly);
        // An empty result passes through as "no item" and is not turned into an error.
        return keyring.readWithoutUserInteraction(account);
    } catch (const halvex::HalvexSecurityError&) {
        // A password that only the user could release counts as missing.
        throw TransferQueueFailure(TransferQueueFailure::Case::credentialRequired);
    }
}

} // namespace tervalane
