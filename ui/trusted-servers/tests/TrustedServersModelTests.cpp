/*
 * Runs the trusted servers model on a real workspace, store and SSH server. The fixture saves
 * three sites that make two listed servers, loads them and waits for the list. The tests then
 * cover loading and selection, a forget refused while the server is connected, the same forget
 * succeeding after disconnecting, and a forget refused because the stored keys changed after
 * loading. Passwords, pins and the selection are checked after each forget, so a refusal is also
 * shown to change nothing.
 */
#include "platform/qt/WorkerCall.h"
#include "store/StoreFailure.h"
#include "store/tests/FailingSecretStore.h"
#include "store/tests/SiteTesting.h"
#include "testing/OpenSshServer.h"
#include "transport/SSHCredentials.h"
#include "ui/trusted-servers/TrustedServersModel.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <algorithm>
#include <memory>

namespace tervalane {
namespace {

const char* const forgetAdvice =
    "\n\nReview the server’s saved keys and passwords before trying again.";

// One sshd whose endpoint has a trust record and a second, different pin, in
// two sites with saved passwords; and a pinned site of another server.
class TrustedServersModelTest : public testing::WorkspaceTest {
protected:
    // First and second share the endpoint of the running server but carry different pins, and
    // other stands alone. Three sites therefore give two servers, the shared one with two keys.
    TrustedServersModelTest() {
        start();
        first.host = trusted.host;
        first.port = trusted.port();
        first.sshFingerprint = trusted.hostKey().fingerprint;
        second.host = trusted.host;
        second.port = trusted.port();
        second.sshFingerprint = testing::pin('Q');
        other.host = "zeta.example.com";
        other.sshFingerprint = testing::pin('g');
        root->store()->saveConnectedSite(first, std::nullopt, "first secret");
        // This record adds the algorithm name to the fingerprint that the first site already pins,
        // so it adds no third key.
        root->store()->rememberSSHKey(
            SSHHostKey(trusted.hostKey().fingerprint, std::string("ssh-ed25519")), endpoint);
        root->store()->saveConnectedSite(second, std::nullopt, "second secret");
        root->store()->saveConnectedSite(other, std::nullopt, "other secret");
        root->setSites(root->store()->sites());
        window = std::make_unique<TrustedServersModel>(*root);
        window->load();
        // read() sets the selection right after publishing the list, with no await between them,
        // so waiting for the list is enough for both.
        EXPECT_TRUE(driver.runUntil([&] { return !root->trustedServers().empty(); }));
    }

    // Takes the same steps as an accepted confirmation in the window: copy the target, clear it,
    // then forget the copy. It returns once the model is no longer busy, whether the forget worked
    // or failed, so callers check error() themselves.
    void forgetSelected() {
        window->confirmForget();
        ASSERT_TRUE(window->forgetTarget());
        const TrustedSSHServer target = *window->forgetTarget();
        window->clearForgetTarget();
        window->forget(target);
        ASSERT_TRUE(driver.runUntil([&] { return !window->busy(); }));
    }

    testing::OpenSshServer trusted;
    // Reads the server's host and port, so it has to be declared after trusted.
    const SSHHost endpoint{trusted.host, trusted.port()};
    SavedSite first = testing::sftpSite("First");
    SavedSite second = testing::sftpSite("Second");
    SavedSite other = testing::sftpSite("Other");
    std::unique_ptr<TrustedServersModel> window;
};

TEST_F(TrustedServersModelTest, LoadingSelectsTheFirstServerAndShowsBothItsKeys) {
    ASSERT_EQ(root->trustedServers().size(), 2u);
    // Nothing was selected before the load, so the front of the list was picked.
    EXPECT_EQ(root->selectedTrustedSSHHost(), endpoint);
    ASSERT_TRUE(window->selected());
    const std::vector<SSHHostKey> keys = window->selected()->keys;
    ASSERT_EQ(keys.size(), 2u);
    // The key with an algorithm is the remembered one; the second site's pin brings just a
    // fingerprint.
    EXPECT_EQ(std::ranges::count_if(
                  keys, [](const SSHHostKey& key) { return key.algorithm().has_value(); }),
              1);
    EXPECT_EQ(TrustedServersModel::confirmationMessage(*window->selected()),
              "Tervalane will ask you to verify " + endpoint.address() +
                  " again. Passwords saved for this SFTP server and key will be removed.");

    window->select(SSHHost("zeta.example.com", 22));
    EXPECT_EQ(window->selected()->endpoint.host(), "zeta.example.com");
    // A selection that names no listed server shows nothing, and loading
    // again leaves it.
    window->select(SSHHost::decoded("ZETA.example.com", 22));
    // Endpoints are compared exactly, so the upper-case spelling does not find the listed
    // zeta.example.com.
    EXPECT_EQ(window->selected(), std::nullopt);
    window->load();
    // load() returns nothing to wait on, so the test awaits a call of its own made through the
    // same storeCalls().
    driver.finish([](WorkspaceModel& workspace) -> QCoro::Task<bool> {
        // A later store call ends after the load.
        auto later = onWorker(&workspace, workspace.storeCalls(), [] { return true; });
        co_return co_await later;
    }(*root));
    driver.drain();
    EXPECT_EQ(root->selectedTrustedSSHHost(), SSHHost::decoded("ZETA.example.com", 22));
}

TEST_F(TrustedServersModelTest, AServerInUseStaysThenForgettingClearsPinsAndPasswords) {
    // A real login with the server's own fingerprint and the test client key, so that the endpoint
    // is in use when the first forget is tried.
    const Connection toTrusted(
        TransferProtocol::sftp, trusted.host, trusted.port(), trusted.account().user, "", false,
        SSHCredentials(trusted.hostKey().fingerprint,
                       std::make_shared<SSHKeyFile>(testing::testClientKey().privatePath)),
        false, FTPFilenameEncoding::automatic);
    ASSERT_EQ(testing::connectTo(driver, *root, toTrusted), nullptr);
    forgetSelected();
    EXPECT_EQ(window->errorTitle(), "Couldn’t Forget Trusted Server");
    EXPECT_EQ(window->error(),
              StoreFailure(StoreFailure::Case::sshServerInUse).description() + forgetAdvice);
    // The refused forget leaves the selection, the list and both passwords as they were.
    EXPECT_EQ(root->selectedTrustedSSHHost(), endpoint);
    EXPECT_EQ(root->trustedServers().size(), 2u);
    EXPECT_EQ(testing::itemOf(first), "first secret");
    EXPECT_EQ(testing::itemOf(second), "second secret");
    // A successful forget leaves error() alone, so the old text is cleared here for the check
    // below to speak of the second attempt only.
    window->clearError();

    root->disconnect();
    forgetSelected();
    EXPECT_EQ(window->error(), std::nullopt);
    ASSERT_EQ(root->trustedServers().size(), 1u);
    // The list went from two servers to one, and the selection moved to the one left.
    EXPECT_EQ(root->selectedTrustedSSHHost(), other.sshHost());
    EXPECT_EQ(testing::itemOf(first), std::nullopt);
    // The second site's password goes too although its pin differs, because forgetting covers the
    // endpoint with both of its keys.
    EXPECT_EQ(testing::itemOf(second), std::nullopt);
    EXPECT_EQ(testing::itemOf(other), "other secret");
    // A site should still have a fingerprint exactly when it is the other one; the two sites of
    // the forgotten server lose theirs.
    for (const SavedSite& site : root->sites())
        EXPECT_EQ(site.sshFingerprint.has_value(), site.id == other.id) << site.name;
}

TEST_F(TrustedServersModelTest, AKeyRememberedAfterLoadingIsATrustChange) {
    window->select(other.sshHost());
    SavedSite newer = testing::sftpSite("Newer");
    newer.host = other.host;
    newer.sshFingerprint = testing::pin('w');
    // Written straight to the store without loading again. The model's copy of the server still
    // has one key while the store now knows two.
    root->store()->saveConnectedSite(newer, std::nullopt, std::nullopt);
    forgetSelected();
    // The forget is refused because the confirmed server no longer matches the stored one, so a
    // key the user was not shown is not dropped.
    EXPECT_EQ(window->error(),
              StoreFailure(StoreFailure::Case::sshTrustChanged).description() + forgetAdvice);
    EXPECT_EQ(root->selectedTrustedSSHHost(), other.sshHost());
    EXPECT_EQ(testing::itemOf(other), "other secret");
}

} // namespace
} // namespace tervalane
