/*
 * Reads one site's password twice with no keyring to answer, first straight from the store and
 * then through the password sheet's model. The model has to pass on the store's error text
 * unchanged, leave the lookup incomplete and refuse to save.
 */
#include "ui/sites/SavedSitePasswordEditor.h"
#include "ui/sites/tests/SitesTesting.h"

namespace tervalane {
namespace {

using SavedSitePasswordWithoutKeyring = testing::SitesTest;

// No Secret Service on the bus: the lookup fails with the keyring's own text.
TEST_F(SavedSitePasswordWithoutKeyring, TheLookupFailsWithTheKeyringsText) {
    const SavedSite site = storedWithPassword(testing::ftpSite(), std::nullopt);
    std::string expected;
    try {
        root->store()->password(site);
        FAIL() << "a keyring answered";
    } catch (const std::exception& error) {
        expected = error.what();
    }
    ASSERT_FALSE(expected.empty());
    SavedSitePasswordEditor sheet(*root, site);
    sheet.load();
    until([&] { return !sheet.loading(); });
    EXPECT_FALSE(sheet.lookupComplete());
    EXPECT_EQ(sheet.issueTitle(), "Couldn’t Read Saved Password");
    EXPECT_EQ(sheet.issue(), expected);
    EXPECT_FALSE(sheet.canSave());
}

} // namespace
} // namespace tervalane
