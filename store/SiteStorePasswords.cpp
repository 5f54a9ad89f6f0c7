#include "kit/HalvexKeychainSecretStore.h"
#include "store/SitePasswordChanges.h"
#include "store/SitePasswords.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"

namespace tervalane {

std::shared_ptr<const halvex::HalvexSecretStore> SiteStore::passwordStore() const {
    if (injectedVault_)
        return injectedVault_;
    return std::make_shared<halvex::HalvexKeychainSecretStore>(
        std::string(sitePasswords::service),
        halvex::HalvexKeychainSecretStore::Storage::deviceOnly);
}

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

} // namespace tervalane
