/*
 * Checks when a connected session is bound to its saved site, which is what queueBinding()
 * reports. Registration compares the offered password with the saved one in a store call, so the
 * session can change before the answer arrives. The fixture saves the site first; each test then
 * connects, registers and asks for the binding.
 */
#include "store/tests/QueueTesting.h"
#include "testing/ServerConnection.h"
#include "testing/WorkerGate.h"
#include "workspace/tests/QueueWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"

namespace tervalane {
namespace {

// Sessions on proftpd (FTP with TLS) from a saved site whose password is in
// the test session's keyring.
class QueueBindings : public testing::QueueWorkspaceTest {
protected:
    QueueBindings() {
        open();
        SavedSite made = testing::ftpSite(Uuid::random(), account);
        store().saveConnectedSite(made, std::nullopt, account.password());
        // Read back from the store, so comparisons use the site as it was saved.
        site = store().sites().front();
    }

    void connect() {
        EXPECT_EQ(testing::textOf(testing::connectTo(driver, *root, account)), "success");
        testing::settle(driver, *root);
    }
    // A plain function, not a coroutine, so the session ID and generation are those at the moment
    // of the call.
    QCoro::Task<> registering(std::string password) {
        return root->registerQueueConnection(account, site, SecretText(std::move(password)),
                                             root->activeSessionID(), root->sessionGeneration());
    }

    // Declared before account, which refers into it.
    testing::ServerConnection ftp{testing::Server::proftpdFtpWithTls};
    const Connection& account = ftp.connection();
    SavedSite site;
};

TEST_F(QueueBindings, OnlyTheSavedPasswordBindsTheSession) {
    connect();
    driver.finish(registering("not the saved one"));
    EXPECT_FALSE(root->queueBinding(account));

    driver.finish(registering(account.password()));
    const std::optional<QueueResumeBinding> binding = root->queueBinding(account);
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->site, site);
    EXPECT_FALSE(binding->activeFTP);

    // Another account on the same server is not this session's.
    const Connection other(account.transport(), account.host(), account.port(), "someone-else",
                           account.password(), false, std::nullopt, false,
                           FTPFilenameEncoding::automatic);
    EXPECT_FALSE(root->queueBinding(other));
}

TEST_F(QueueBindings, ASessionSwitchedDuringTheStoreCallGetsNone) {
    connect();
    const Uuid first = root->activeSessionID();
    testing::WorkerGate gate;
    gate.close();
    // The closed gate holds a store call in progress, so the registration waits behind it while
    // the session is switched.
    root->storeCalls().start([&gate] { gate.pass(); });
    ASSERT_TRUE(driver.runUntil([&] { return gate.waiting() == 1; }));
    QCoro::Task<> registration = registering(account.password());

    // Asks for a second session, so that connecting keeps the first one among the others.
    root->setWantsAdditionalSession(true);
    connect();
    ASSERT_NE(root->activeSessionID(), first);
    gate.open();
    driver.finish(std::move(registration));

    EXPECT_FALSE(root->queueBinding(account));
    ASSERT_EQ(root->otherSessions().size(), 1u);
    // Returning to the first session shows that the late answer was dropped, not stored there.
    root->switchSession(root->otherSessions().front());
    testing::settle(driver, *root);
    ASSERT_EQ(root->activeSessionID(), first);
    EXPECT_FALSE(root->queueBinding(account));
}

} // namespace
} // namespace tervalane
