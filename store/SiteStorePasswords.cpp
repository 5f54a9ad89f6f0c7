/*
 * Keeps site passwords in a secret store apart from the site records, each under the account name
 * that the site itself supplies. The public operations run on the store's executor and call one
 * another from inside a running task, so nested runs have to work. Operations that take a site
 * copy from the caller first compare it with the stored record where a stale copy would matter.
 * Changes that touch both a record and a password go through the site transaction.
 */
#include "kit/HalvexKeychainSecretStore.h"
#include "platform/SecretText.h"
#include "platform/Unicode.h"
#include "store/SitePasswordChanges.h"
#include "store/SitePasswords.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"

#include <algorithm>

namespace tervalane {

std::shared_ptr<const halvex::HalvexSecretStore> SiteStore::passwordStore() const {
    if (injectedVault_)
        return injectedVault_;
    return std::make_shared<halvex::HalvexKeychainSecretStore>(
        std::string(sitePasswords::service),
        halvex::HalvexKeychainSecretStore::Storage::deviceOnly);
}

// The password store is outside the record transaction, so password changes are put back here when
// the work or the transaction throws. If putting them back succeeds, the first error goes on to
// the caller; if not, credentialRecoveryRequired replaces it.
void SiteStore::inSiteTransaction(const std::function<void(SitePasswordChanges&)>& work) {
    const auto vault = passwordStore();
    SitePasswordChanges changes(*vault);
    try {
        inTransaction([&] { work(changes); });
    } catch (...) {
        if (!changes.putBack())
            throw StoreFailure(StoreFailure::Case::credentialRecoveryRequired);
        throw;
    }
}

void SiteStore::validateSavedPassword(std::string_view password, const SavedSite& site) {
    if (!site.canStorePassword())
        throw StoreFailure(StoreFailure::Case::passwordNotSupported);
    sitePasswords::checkPassword(password);
}

// Writes only when a stored site has both this id and this account, so a site edited but not yet
// saved to a different account is refused with invalidRecord.
void SiteStore::remember(const std::string& password, const SavedSite& site) {
    executor_.run([&] {
        const std::vector<SavedSite> stored = sites();
        const std::string account = site.credentialAccount();
        const bool saved = std::any_of(stored.begin(), stored.end(), [&](const SavedSite& other) {
            return other.id == site.id && other.credentialAccount() == account;
        });
        if (!saved)
            throw StoreFailure(StoreFailure::Case::invalidRecord);
        passwordStore()->write(byteView(password), account);
    });
}

std::optional<SecretText> SiteStore::password(const SavedSite& site) {
    return executor_.run([&]() -> std::optional<SecretText> {
        std::optional<Bytes> item = passwordStore()->read(site.credentialAccount());
        if (!item)
            return std::nullopt;
        SecretText text(textView(*item));
        // Wiped before the UTF-8 check, so the raw bytes are cleared on the throwing path too.
        wipeSecret(*item);
        if (!unicode::isValidUtf8(text.text()))
            throw StoreFailure(StoreFailure::Case::invalidRecord);
        return text;
    });
}

std::optional<SecretText> SiteStore::savedPassword(const SavedSite& site) {
    return executor_.run([&]() -> std::optional<SecretText> {
        requireUnchangedSite(site);
        if (!site.canStorePassword())
            return std::nullopt;
        return password(site);
    });
}

void SiteStore::updatePassword(const std::string& password, const SavedSite& site) {
    executor_.run([&] {
        requireUnchangedSite(site);
        validateSavedPassword(password, site);
        remember(password, site);
    });
}

void SiteStore::forgetSavedPassword(const SavedSite& site) {
    executor_.run([&] {
        requireUnchangedSite(site);
        forgetPassword(site);
    });
}

void SiteStore::forgetPassword(const SavedSite& site) {
    executor_.run([&] { passwordStore()->remove(site.credentialAccount()); });
}

} // namespace tervalane
