/*
 * Checks that a queued transfer gets its connection back only while the saved site, its trust, its
 * password and its own record still allow it. A test saves a site, lets queue() obtain a binding,
 * store the transfer record and admit the transfer, then changes something and calls restored().
 * The outcome is compared as a value, so success and both kinds of failure fit in one table. The
 * steps share one SiteStore on a temporary folder, and the passwords come from the desktop
 * keyring.
 */
#include "FailingSecretStore.h"
#include "QueueTesting.h"
#include "SiteTesting.h"
#include "store/QueueLaunchCredential.h"
#include "store/SiteStore.h"
#include "store/TransferQueueFailure.h"
#include "testing/ProftpdServer.h"
#include "testing/SecretServiceControl.h"
#include "testing/TemporaryFolder.h"
#include "transport/CurlTransport.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <variant>

namespace tervalane {
namespace {

using testing::itemOf;
using testing::pin;
using Queue = TransferQueueFailure::Case;
using Direction = TransferQueueID::Direction;

// What a restore threw: nothing, a store failure or a queue failure.
using Outcome = std::variant<std::monostate, StoreFailure::Case, TransferQueueFailure::Case>;

// Turns the two expected exception types into a value. Since each has its own alternative in the
// variant, cases of the two enums never compare equal by number; any other exception passes
// through and fails the test.
template <class Action> Outcome outcomeOf(Action&& action) {
    try {
        action();
    } catch (const StoreFailure& failure) {
        return failure.kind();
    } catch (const TransferQueueFailure& failure) {
        return failure.kind();
    }
    return {};
}

// Active mode and encoding are arguments and are not read from the site, so a test can open a
// session that differs from what is saved. SSH credentials are added only for a site with a pin,
// so an FTP site gets none.
Connection connectionTo(const SavedSite& site, const std::string& password, bool activeFTP = false,
                        FTPFilenameEncoding encoding = FTPFilenameEncoding::automatic) {
    std::optional<SSHCredentials> ssh;
    if (site.sshFingerprint)
        ssh.emplace(*site.sshFingerprint);
    return Connection(site.mode, site.host, site.port, site.username, password, true,
                      std::move(ssh), activeFTP, encoding);
}

class QueueRestore : public ::testing::Test {
protected:
    // A site saved with its password, and a download queued from a session
    // opened with it and bound to it.
    TransferQueueID queuedDownload(const SavedSite& site) {
        store->saveConnectedSite(site, std::nullopt, "secret");
        return queue(site, connectionTo(site, "secret"));
    }

    // A transfer started from a session of site on connection, bound to it.
    TransferQueueID queue(const SavedSite& site, const Connection& connection,
                          Direction direction = Direction::download) {
        // Asked with the session's own password; the store compares the session with the saved
        // site before it hands out a binding.
        const std::optional<QueueResumeBinding> binding =
            store->queueBinding(site, connection, connection.password());
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
        EXPECT_TRUE(binding);
        const TransferQueueID id{direction, Uuid::random()};
        // The two directions are stored differently, an upload as a JSON batch and a download as a
        // transfer record. Either way the record is written before the transfer is admitted under
        // the same id.
        if (direction == Direction::upload)
            store->put("upload", id.id.text(),
                       bytesOf(testing::uploadBatch(id.id, "Queued", connection).dump()));
        else
            store->saveTransfer(
                testing::downloadRecord(id.id, TransferRecord::State::queued, connection));
        store->admitQueueTransfer(id, connection, binding, true, false);
        return id;
    }

    // Rebuilds the connection from the id alone, with no help from the session that queued the
    // transfer.
    Connection restored(const TransferQueueID& id) {
        return store->restoredQueueConnection(id, QueueLaunchCredential::read);
    }

    testing::TemporaryFolder folder;
    // Held by pointer so that a test can replace it with a second store on the same folder. It is
    // declared after the folder, so it is created later and destroyed earlier.
    std::unique_ptr<SiteStore> store = std::make_unique<SiteStore>(folder.path());
};

TEST_F(QueueRestore, OnlyASessionOfTheSavedSiteWithItsPasswordIsBound) {
    const SavedSite sftp = testing::sftpSite();
    SavedSite ftp = testing::ftpSite();
    ftp.mode = TransferProtocol::ftp;
    ftp.activeFTP = true;
    store->saveConnectedSite(sftp, std::nullopt, "secret");
    store->saveConnectedSite(ftp, std::nullopt, "secret");

    const auto bound = [&](const SavedSite& site, const Connection& connection,
                           const std::string& password) {
        return store->queueBinding(site, connection, password).has_value();
    };
    EXPECT_TRUE(bound(sftp, connectionTo(sftp, "secret"), "secret"));
    EXPECT_TRUE(bound(ftp, connectionTo(ftp, "secret", true), "secret"));
    // The binding carries the session's active mode along with the site, as the restored
    // connection has to use it again.
    EXPECT_EQ(store->queueBinding(ftp, connectionTo(ftp, "secret", true), "secret"),
              (QueueResumeBinding{ftp, true}));
    // The session and the password argument agree with each other, but not with the saved
    // password, so nothing is bound.
    EXPECT_FALSE(bound(sftp, connectionTo(sftp, "other"), "other"));

    // Each entry changes one property of a copy of the site. The session is opened to the copy
    // while the store is asked about the unchanged site, so that single difference must prevent
    // the binding.
    const std::function<void(SavedSite&)> otherConnections[] = {
        [](SavedSite& s) { s.port = 2121; },
        [](SavedSite& s) { s.username = "Bob"; },
        [](SavedSite& s) { s.filenameEncoding = FTPFilenameEncoding::latin1; },
    };
    for (const auto& change : otherConnections) {
        SavedSite other = ftp;
        change(other);
        EXPECT_FALSE(
            bound(ftp,
                  connectionTo(other, "secret", other.activeFTP.value_or(false),
                               other.filenameEncoding.value_or(FTPFilenameEncoding::automatic)),
                  "secret"));
    }

    // A host in another letter case is the same server.
    SavedSite upper = sftp;
    upper.host = "FILES.example.com";
    EXPECT_TRUE(bound(sftp, connectionTo(upper, "secret"), "secret"));

    // Without a saved password there is nothing to resume with.
    store->forgetSavedPassword(ftp);
    EXPECT_FALSE(bound(ftp, connectionTo(ftp, "secret", true), "secret"));

    SavedSite stale = sftp;
    // Differs from the saved site in its name alone. An outdated site is an error and throws,
    // whereas a session that merely does not fit gives an empty result.
    stale.name = "Stale";
    EXPECT_EQ(
        outcomeOf([&] { store->queueBinding(stale, connectionTo(sftp, "secret"), "secret"); }),
        Outcome(Queue::changedProfile));
}

TEST_F(QueueRestore, ReopensTheBoundConnectionAfterARestart) {
    testing::ProftpdServer server;
    // Looked for in the listings at the end, which shows that the restored connections really
    // work.
    testing::writeTextFile(server.rootFile("queued.txt"), "waiting");
    SavedSite sftp = testing::sftpSite();
    sftp.host = server.host;
    sftp.port = server.sftpPort();
    sftp.username = server.account().user;
    sftp.sshFingerprint = server.sftpHostKey().fingerprint;
    SavedSite ftp = sftp;
    // The copy needs its own id to be a second site. Its pin is cleared as well, so that
    // connectionTo gives it no SSH credentials.
    ftp.id = Uuid::random();
    ftp.sshFingerprint = std::nullopt;
    ftp.mode = TransferProtocol::ftp;
    ftp.port = server.port();
    ftp.activeFTP = true;
    ftp.filenameEncoding = FTPFilenameEncoding::latin1;

    const std::string password = server.account().password;
    store->saveConnectedSite(sftp, std::nullopt, password);
    store->saveConnectedSite(ftp, std::nullopt, password);
    const TransferQueueID download = queue(sftp, connectionTo(sftp, password));
    const TransferQueueID upload = queue(
        ftp, connectionTo(ftp, password, true, FTPFilenameEncoding::latin1), Direction::upload);

    // Stands for a restart: the new store knows only what is on disk and in the keyring. It is
    // built before the old one is destroyed, so both exist for a moment.
    store = std::make_unique<SiteStore>(folder.path());

    const Connection reopened = restored(download);
    EXPECT_EQ(reopened.password(), password);
    ASSERT_TRUE(reopened.ssh());
    EXPECT_EQ(reopened.ssh()->pin(), server.sftpHostKey().fingerprint);
    // Only the pin and the password come back; a restored session has no key, no agent and nobody
    // to answer prompts.
    EXPECT_FALSE(reopened.ssh()->key() || reopened.ssh()->useAgent() ||
                 reopened.ssh()->responder());
    // Plain FTP without asking again, in the session's active mode.
    const Connection reopenedFTP = restored(upload);
    EXPECT_EQ(reopenedFTP.transport(), TransferProtocol::ftp);
    EXPECT_TRUE(reopenedFTP.activeFTP());
    EXPECT_EQ(reopenedFTP.filenameEncoding(), FTPFilenameEncoding::latin1);

    for (const Connection& connection : {reopened, reopenedFTP}) {
        const auto token = CancellationToken::make();
        const std::vector<RemoteEntry> entries =
            CurlTransport().list(RemotePath::root(), connection, *token);
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const RemoteEntry& e) {
            return e.name() == "queued.txt";
        })) << connection.transport().rawValue();
    }
}

TEST_F(QueueRestore, EveryChangeSinceTheBindingRefusesTheRestore) {
    // Each change runs between queueing and restoring. The first row changes nothing and must
    // succeed, which shows that the refusals in the others come from their change.
    const struct {
        const char* what;
        std::function<void(SiteStore&, const SavedSite&, const TransferQueueID&)> change;
        Outcome outcome;
    } cases[] = {
        {"nothing", [](SiteStore&, const SavedSite&, const TransferQueueID&) {}, {}},
        {"edited site",
         [](SiteStore& store, const SavedSite& site, const TransferQueueID&) {
             // A new name is enough, although the connection details stay the same.
             store.renameSite(site, "Renamed");
         },
         Queue::changedProfile},
        {"deleted site",
         [](SiteStore& store, const SavedSite& site, const TransferQueueID&) {
             store.remove(site);
         },
         Queue::changedProfile},
        {"two trusted keys",
         [](SiteStore& store, const SavedSite& site, const TransferQueueID&) {
             SavedSite other = testing::sftpSite("Other key");
             other.host = site.host;
             // 42 letters, an A and "=" make 44 characters, the Base64 length of a 32-byte SHA-256
             // digest. The last letter has two unused low bits that should be zero, which A
             // satisfies.
             other.sshFingerprint = std::string(42, 'B') + "A=";
             store.save(other);
         },
         StoreFailure::Case::conflictingSSHKeys},
        {"forgotten server",
         [](SiteStore& store, const SavedSite& site, const TransferQueueID&) {
             // The site itself stays saved; only the trust in its server is withdrawn, and that is
             // reported as a changed profile too.
             for (const TrustedSSHServer& server : store.trustedSSHServers())
                 if (server.endpoint == *site.sshHost())
                     store.forgetSSHServer(server);
         },
         Queue::changedProfile},
        {"another pin recorded",
         [](SiteStore& store, const SavedSite&, const TransferQueueID& id) {
             // Edits the stored JSON directly, so the pin in the record no longer matches the one
             // saved with the site.
             auto record = nlohmann::ordered_json::parse(*store.record("download", id.id.text()));
             record["endpoint"]["pin"] = std::string(42, 'C') + "A=";
             store.put("download", id.id.text(), bytesOf(record.dump()));
         },
         Queue::trustRequired},
        {"deleted password",
         [](SiteStore& store, const SavedSite& site, const TransferQueueID&) {
             store.forgetSavedPassword(site);
         },
         Queue::credentialRequired},
        {"paused",
         [](SiteStore& store, const SavedSite&, const TransferQueueID& id) {
             // Pausing is enough for a refusal, with the site, password and record left as they
             // were.
             store.setQueueIntent({id}, TransferQueueIntent::paused, std::nullopt, std::nullopt,
                                  false);
         },
         Queue::missingProfile},
        {"completed download",
         [](SiteStore& store, const SavedSite&, const TransferQueueID& id) {
             auto record = nlohmann::ordered_json::parse(*store.record("download", id.id.text()));
             record["state"] = "completed";
             store.put("download", id.id.text(), bytesOf(record.dump()));
         },
         Queue::changed},
        {"waiting for a name decision",
         [](SiteStore& store, const SavedSite&, const TransferQueueID& id) {
             auto record = nlohmann::ordered_json::parse(*store.record("download", id.id.text()));
             // The state stays queued here; the open question about the name blocks the restore on
             // its own.
             record["nameConflict"] = true;
             store.put("download", id.id.text(), bytesOf(record.dump()));
         },
         Queue::changed},
    };
    int number = 0;
    for (const auto& c : cases) {
        SavedSite site = testing::sftpSite(c.what);
        // Each case its own server, so trust changes stay with their case.
        site.host = "server" + std::to_string(++number) + ".example.com";
        const TransferQueueID id = queuedDownload(site);
        c.change(*store, site, id);
        EXPECT_EQ(outcomeOf([&] { restored(id); }), c.outcome) << c.what;
    }

    // Uploads that are done have nothing to resume.
    SavedSite ftp = testing::ftpSite();
    store->saveConnectedSite(ftp, std::nullopt, "secret");
    const Connection connection = connectionTo(ftp, "secret");
    for (const char* state : {"Completed", "Cancelled"}) {
        const TransferQueueID id = queue(ftp, connection, Direction::upload);
        // The same transfer is restored successfully first, so the refusal below can only come
        // from its new state.
        EXPECT_EQ(outcomeOf([&] { restored(id); }), Outcome()) << state;
        // Writes the batch again under the same id. Upload batches spell their states with a
        // capital letter, download records in lower case.
        store->put("upload", id.id.text(),
                   bytesOf(testing::uploadBatch(id.id, state, connection).dump()));
        EXPECT_EQ(outcomeOf([&] { restored(id); }), Outcome(Queue::changed)) << state;
    }
}

TEST_F(QueueRestore, ALockedKeyringIsNeverAskedToUnlock) {
    const SavedSite site = testing::sftpSite();
    const TransferQueueID id = queuedDownload(site);
    // Shows that the restore works while the keyring is open, so the later refusal is due to the
    // lock.
    ASSERT_EQ(restored(id).password(), "secret");

    // Starts watching before the keyring is locked, so a request made during the restore cannot be
    // missed.
    tervalane::testing::UnlockRequestWatch watch;
    tervalane::testing::lockDefaultCollection();
    // A locked keyring gives the same answer as a deleted password: the user has to supply it.
    EXPECT_EQ(outcomeOf([&] { restored(id); }), Outcome(Queue::credentialRequired));
    EXPECT_EQ(watch.requests(), 0);
    EXPECT_TRUE(tervalane::testing::defaultCollectionLocked());

    // Only the form of a site account is looked up at all.
    const std::string account = site.credentialAccount();
    std::string upper = account;
    upper[0] = 'A';
    // Three near misses of a real account: one character short, a capital first letter, and one
    // character too long.
    for (const std::string& text : {account.substr(1), upper, account + "0"})
        EXPECT_EQ(outcomeOf([&] { QueueLaunchCredential::read(text); }),
                  Outcome(Queue::credentialRequired))
            << text;
}

} // namespace
} // namespace tervalane
