/*
 * Checks when a trusted SSH server may be forgotten and what goes with it. Running SSH and FTP
 * servers give a root and two child workspaces something to use, and while the host is in use,
 * forgetting it fails. Once it is free, forgetting removes the trusted entry, the pinned
 * fingerprint in each workspace's sites and the saved password, and leaves the other port alone.
 * The second test adds a key through a child and finds it in the root's list.
 */
#include "store/StoreFailure.h"
#include "store/tests/FailingSecretStore.h"
#include "store/tests/QueueTesting.h"
#include "store/tests/SiteTesting.h"
#include "testing/OpenSshServer.h"
#include "testing/ServerConnection.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <functional>

namespace tervalane {
namespace {

using testing::connectTo;

// Pins the server's own host key and signs in with the test client's key file.
Connection sshConnection(const testing::OpenSshServer& server) {
    return Connection(
        TransferProtocol::sftp, server.host, server.port(), server.account().user, "", false,
        SSHCredentials(server.hostKey().fingerprint,
                       std::make_shared<SSHKeyFile>(testing::testClientKey().privatePath)),
        false, FTPFilenameEncoding::automatic);
}

SavedSite siteOf(const testing::OpenSshServer& server, std::string name) {
    SavedSite site = testing::sftpSite(std::move(name));
    site.host = server.host;
    site.port = server.port();
    site.sshFingerprint = server.hostKey().fingerprint;
    return site;
}

// Only StoreFailure is caught; any other exception passes through. If nothing is thrown, a test
// failure is recorded first, so the returned `database` cannot pass for a real answer.
StoreFailure::Case failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const StoreFailure& failure) {
        return failure.kind();
    }
    ADD_FAILURE() << "no store failure";
    return StoreFailure::Case::database;
}

DownloadJob rowTo(const Connection& connection, DownloadJob::State state) {
    DownloadJob job;
    // The record is queued whatever `state` says; only the job's own state varies.
    job.record = testing::downloadRecord(Uuid::random(), TransferRecord::State::queued, connection);
    job.connection = connection;
    job.state = state;
    return job;
}

// One trusted sshd with a saved site and its password, a second sshd on
// another port with its own, and FTP with TLS on the same host.
class ForgettingATrustedServer : public testing::WorkspaceTest {
protected:
    ForgettingATrustedServer() {
        root->store()->saveConnectedSite(site, std::nullopt, "site secret");
        root->store()->saveConnectedSite(otherSite, std::nullopt, "other secret");
        root->store()->rememberSSHKey(SSHHostKey(trusted.hostKey().fingerprint), host);
        // Takes the entry from the store's list together with its keys. If the host were not
        // listed, `shown` would keep its empty keys and the first test would stop at its opening
        // check.
        for (const TrustedSSHServer& server : root->store()->trustedSSHServers())
            if (server.endpoint == host)
                shown = server;
        // Each workspace is given the sites, because the first test later looks for the missing
        // pin in all three.
        for (WorkspaceModel* workspace : {root.get(), &child, &idle})
            workspace->setSites(root->store()->sites());
    }

    // Made while the members are, so the children can be too.
    WorkspaceModel& started() { return root ? *root : start(); }
    void forget(WorkspaceModel& from) { driver.finish(from.forgetSSHServer(shown)); }

    testing::OpenSshServer trusted;
    testing::OpenSshServer otherPort;
    testing::ServerConnection ftp{testing::Server::proftpdFtpWithTls};
    // Read from `trusted`, which must be declared earlier so that it is running and its port is
    // known.
    const SSHHost host{trusted.host, trusted.port()};
    const Connection toTrusted = sshConnection(trusted);
    SavedSite site = siteOf(trusted, "Trusted");
    SavedSite otherSite = siteOf(otherPort, "Other port");
    TrustedSSHServer shown{host, {}};
    WorkspaceModel& child = started().registerChild();
    WorkspaceModel& idle = started().registerChild();
};

TEST_F(ForgettingATrustedServer, WaitsUntilNothingUsesItThenForgetsItEverywhere) {
    ASSERT_FALSE(shown.keys.empty());
    struct Use {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    // Each use is undone before the next, so every refusal has one cause. For the parked session
    // the order matters: connecting over FTP after beginAdditionalSession leaves the SSH session
    // in otherSessions(). Closing that one keeps the root on FTP, which the checks after the loop
    // rely on.
    const Use uses[] = {
        {"an SFTP child window", [&] { ASSERT_EQ(connectTo(driver, child, toTrusted), nullptr); },
         [&] {
             child.disconnect();
         }},
        {"a parked session",
         [&] {
             ASSERT_EQ(connectTo(driver, *root, toTrusted), nullptr);
             root->beginAdditionalSession();
             root->setShowConnect(false);
             ASSERT_EQ(connectTo(driver, *root, ftp.connection()), nullptr);
             ASSERT_EQ(root->otherSessions().size(), 1u);
         },
         [&] {
             root->closeOtherSession(root->otherSessions().front());
         }},
        {"a queued download",
         [&] { root->setJobs({rowTo(toTrusted, DownloadJob::State::queued)}); },
         [&] {
             root->setJobs({});
         }},
        {"a host-key review", [&] { child.beginSSHReview(host); },
         [&] {
             child.setReviewingSSHHost(std::nullopt);
         }},
        {"a disconnected window changing files", [&] { idle.setChangingFiles(true); },
         [&] {
             idle.setChangingFiles(false);
         }},
    };
    for (const Use& use : uses) {
        use.arrange();
        // `idle` asks each time although the first four uses lie in other workspaces, so the check
        // has to look beyond the one asked.
        EXPECT_EQ(failureOf([&] { forget(idle); }), StoreFailure::Case::sshServerInUse) << use.name;
        use.undo();
    }
    EXPECT_EQ(testing::itemOf(site), "site secret");

    // What does not count: another port, FTP to the same host, a paused row.
    ASSERT_EQ(connectTo(driver, child, sshConnection(otherPort)), nullptr);
    ASSERT_TRUE(root->connection());
    ASSERT_EQ(root->connection()->transport(), TransferProtocol::explicitFTPS);
    root->setJobs({rowTo(toTrusted, DownloadJob::State::paused)});

    // A QCoro task runs at once up to its first wait, so the host is already being forgotten while
    // `first` is unfinished. A second forget is then refused as in use and a review of the host as
    // changed trust, while the other port can still be reviewed.
    QCoro::Task<void> first = child.forgetSSHServer(shown);
    EXPECT_EQ(failureOf([&] { forget(idle); }), StoreFailure::Case::sshServerInUse);
    EXPECT_EQ(failureOf([&] { idle.beginSSHReview(host); }), StoreFailure::Case::sshTrustChanged);
    idle.beginSSHReview(SSHHost(otherPort.host, otherPort.port()));
    idle.setReviewingSSHHost(std::nullopt);
    driver.finish(std::move(first));

    EXPECT_TRUE(root->forgettingSSHHosts().empty());
    EXPECT_TRUE(std::ranges::none_of(root->trustedServers(), [&](const TrustedSSHServer& server) {
        return server.endpoint == host;
    }));
    // The site itself survives and loses only its fingerprint.
    SavedSite unpinned = site;
    unpinned.sshFingerprint = std::nullopt;
    for (WorkspaceModel* workspace : {root.get(), &child, &idle}) {
        EXPECT_NE(std::ranges::find(workspace->sites(), unpinned), workspace->sites().end());
        EXPECT_NE(std::ranges::find(workspace->sites(), otherSite), workspace->sites().end());
    }
    EXPECT_EQ(testing::itemOf(site), std::nullopt);
    EXPECT_EQ(testing::itemOf(otherSite), "other secret");
    // Would throw, as it did while the host was being forgotten, if that state had not ended.
    idle.beginSSHReview(host);
}

TEST_F(ForgettingATrustedServer, AnAcceptedKeyReachesTheRootsList) {
    const SSHHost added(otherPort.host, otherPort.port());
    driver.finish(child.rememberSSHKey(SSHHostKey(otherPort.hostKey().fingerprint), added));
    EXPECT_TRUE(std::ranges::any_of(root->trustedServers(), [&](const TrustedSSHServer& server) {
        return server.endpoint == added;
    }));
    EXPECT_TRUE(child.trustedServers().empty()) << "the list is the root's";
    // A different key for an endpoint that already has one is refused, not added.
    EXPECT_EQ(failureOf([&] {
                  driver.finish(
                      child.rememberSSHKey(SSHHostKey(trusted.hostKey().fingerprint), added));
              }),
              StoreFailure::Case::sshTrustChanged);
}

} // namespace
} // namespace tervalane
