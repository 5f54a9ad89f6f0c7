#pragma once

#include "store/SiteStore.h"
#include "store/tests/FailingSecretStore.h"
#include "store/tests/SiteTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <functional>
#include <optional>
#include <string>

namespace tervalane::testing {

// A root workspace over a real store in a fresh home, and the test session's
// keyring.
class SitesTest : public WorkspaceTest {
protected:
    SitesTest() { start(); }

    // Runs the loop until the condition holds; a hung presenter fails the test.
    void until(const std::function<bool()>& done) { ASSERT_TRUE(driver.runUntil(done)); }

    // A site record another program damaged: it no longer decodes, so every
    // listing of the sites fails.
    void damageSites() { rawDatabase()->insert("site", "damaged", "{}"); }
    void repairSites() { rawDatabase()->execute("DELETE FROM records WHERE id = 'damaged'"); }

    // A stored site, pinned or not, with the password given.
    SavedSite storedWithPassword(SavedSite site, const std::optional<std::string>& password) {
        root->store()->saveConnectedSite(site, std::nullopt, password);
        return site;
    }
};

} // namespace tervalane::testing
