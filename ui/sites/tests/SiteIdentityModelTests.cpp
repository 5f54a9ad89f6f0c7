/*
 * Checks what the identity line of a site says about the SSH keys remembered for its host and
 * port. Each test builds a model over the root workspace, starts a reload and drives the loop
 * until it ends. The reload's result lands in the workspace's list of trusted servers, which
 * outlives the model, so a later model can start from keys an earlier one published.
 */
#include "store/StoreFailure.h"
#include "ui/sites/SiteIdentityModel.h"
#include "ui/sites/tests/SitesTesting.h"

#include <memory>

namespace tervalane {
namespace {

using State = SiteIdentityModel::State;

class SiteIdentityModelTest : public testing::SitesTest {
protected:
    // Replaces the previous model, so a reference from an earlier call is dead afterwards. The
    // reload is only started here; call loaded() before checking its result.
    SiteIdentityModel& show(SSHHost endpoint) {
        section =
            std::make_unique<SiteIdentityModel>(*root, std::move(endpoint), [this] { ++managed; });
        section->reload();
        return *section;
    }
    void loaded() {
        until([&] { return !section->loading(); });
    }

    SavedSite pinned = storedWithPassword(testing::sftpSite("Pinned"), "secret");
    const SSHHost endpoint{"files.example.com", 22};
    std::unique_ptr<SiteIdentityModel> section;
    int managed = 0;
};

TEST_F(SiteIdentityModelTest, TheLineFollowsTheKeysOfTheExactEndpoint) {
    SavedSite otherPin = testing::sftpSite("Other pin");
    otherPin.sshFingerprint = testing::pin('Q');
    const struct {
        const char* what;
        SSHHost endpoint;
        State state;
        std::size_t keys;
    } cases[] = {
        {"one pin", endpoint, State::oneKey, 1},
        {"another server", SSHHost("other.example.com", 22), State::noKey, 0},
        {"another port", SSHHost("files.example.com", 2222), State::noKey, 0},
        {"the host in other letter case", SSHHost::decoded("Files.example.com", 22), State::noKey,
         0},
    };
    for (const auto& one : cases) {
        SiteIdentityModel& line = show(one.endpoint);
        // Earlier rows have already published a key, yet an endpoint without one of its own still
        // starts as loading.
        if (one.keys == 0) {
            EXPECT_EQ(line.state(), State::loading) << one.what;
        }
        loaded();
        EXPECT_EQ(line.state(), one.state) << one.what;
        EXPECT_EQ(line.keys().size(), one.keys) << one.what;
    }
    // Nothing waits here: the key published by the rows above is there at once. A SHA-256 digest
    // has 32 bytes, which makes 43 base64 characters without padding.
    const std::string shown = show(endpoint).keys().at(0).displayFingerprint();
    EXPECT_EQ(shown, "SHA256:" + std::string(43, 'A'));

    storedWithPassword(otherPin, std::nullopt);
    SiteIdentityModel& line = show(endpoint);
    // Still the one key published before, while the reload runs.
    EXPECT_EQ(line.state(), State::oneKey);
    loaded();
    EXPECT_EQ(line.state(), State::needsReview);
    EXPECT_EQ(line.keys().size(), 2u);
    line.manage();
    EXPECT_EQ(managed, 1);
}

TEST_F(SiteIdentityModelTest, ADamagedTrustRecordShowsTheLineAndItsAlertText) {
    // Read before the damaged record goes in, so that the workspace holds one server to compare
    // with at the end.
    root->setTrustedServers(root->store()->trustedSSHServers());
    rawDatabase()->insert("ssh-trust", "files.example.com:22", "{}");
    SiteIdentityModel& line = show(endpoint);
    loaded();
    EXPECT_EQ(line.state(), State::failed);
    EXPECT_FALSE(line.showIssue());
    ASSERT_TRUE(line.issue());
    EXPECT_TRUE(line.issue()->ends_with(
        "\n\nCheck Tervalane’s local storage, then reopen Sites or Manage Trusted Servers. No "
        "trust settings were changed."));
    // The ending alone takes 113 bytes, its curly apostrophe counting as three, so at least eight
    // bytes of error text come before it.
    EXPECT_GT(line.issue()->size(), 120u);
    // What was published before stays.
    EXPECT_EQ(root->trustedServers().size(), 1u);
    line.setShowIssue(true);
    EXPECT_TRUE(line.showIssue());
}

TEST_F(SiteIdentityModelTest, AReloadIsPublishedEvenAfterTheSectionWent) {
    show(endpoint);
    // The model goes while its reload is under way, so the wait below looks at the workspace
    // alone.
    section.reset();
    until([&] { return !root->trustedServers().empty(); });
    EXPECT_EQ(root->trustedServers().at(0).endpoint, endpoint);
}

} // namespace
} // namespace tervalane
