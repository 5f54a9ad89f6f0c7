/*
 * Checks how the store combines SSH host keys from two sources, the fingerprints of saved SFTP
 * sites and the ssh-trust records, into one list of trusted servers. The tests change trust
 * through the store and look past it with raw, which reads and plants database rows directly, and
 * with itemOf, which reads passwords from the keyring. Forgetting a server touches both places, so
 * those tests snapshot the rows first, make a commit or a keyring change fail, and compare both
 * afterwards. A refused change must leave the rows as they were.
 */
#include "FailingVaultStore.h"
#include "SiteTesting.h"
#include "StoreTesting.h"
#include "testing/SecretServiceControl.h"

#include <gtest/gtest.h>

namespace tervalane {

// GoogleTest finds this through the argument's namespace, so it has to stand in tervalane itself
// and not in the unnamed namespace below. A key without an algorithm name is shown with a dash.
inline void PrintTo(const TrustedSSHServer& server, std::ostream* out) {
    *out << server.id();
    for (const SSHHostKey& key : server.keys)
        *out << " " << key.fingerprint() << "/" << key.algorithm().value_or("-");
}

namespace {

using testing::FailingSecretStore;
using testing::ftpSite;
using testing::itemOf;
using testing::Outcome;
using testing::outcomeOf;
using testing::pin;
using testing::sftpSite;
using Failure = StoreFailure::Case;

// A distinct valid fingerprint for each base64 character.
std::string fingerprint(char filler) {
    // 42 characters, then "A=", make the 44 of a base64 SHA-256 digest. The 32 bytes have 256
    // bits: 42 characters carry 252, and the last one carries 4 bits plus two that must be zero,
    // which A satisfies for every filler.
    return std::string(42, filler) + "A=";
}

// The site is named after host and port, such as "a.example 22". That name is built before host is
// moved from, so the order of the statements matters.
SavedSite sftpSiteOf(std::string host, std::int64_t port, std::string fingerprint) {
    SavedSite site = sftpSite(host + " " + std::to_string(port));
    site.host = std::move(host);
    site.port = port;
    site.sshFingerprint = std::move(fingerprint);
    return site;
}

TrustedSSHServer server(std::string host, std::int64_t port, std::vector<SSHHostKey> keys) {
    return {SSHHost(host, port), std::move(keys)};
}

class SSHTrust : public testing::FailingVaultStore {};

TEST_F(SSHTrust, SitesAndRecordsMergeIntoOneSortedList) {
    EXPECT_TRUE(store.trustedSSHServers().empty());
    EXPECT_EQ(store.trustedSSHKey(SSHHost("a.example", 22)), std::nullopt);

    // Stored out of order; numbers in "host:port" compare by value. A site's
    // host in upper case and its pin in the form SSH tools print still count.
    store.rememberSSHKey(SSHHostKey(fingerprint('B')), SSHHost("b.example", 22));
    store.rememberSSHKey(SSHHostKey(fingerprint('C')), SSHHost("a.example", 2222));
    // This trust exists only as a site's fingerprint; no record is written for it until the same
    // key is remembered further down.
    store.save(sftpSiteOf("A.Example", 22, "SHA256:" + std::string(43, 'A')));
    store.rememberSSHKey(SSHHostKey(fingerprint('D')), SSHHost("a.example", 10));
    store.rememberSSHKey(SSHHostKey(fingerprint('E')), SSHHost("a.example", 9));
    // Sites of other protocols or without a pin are no trust.
    store.save(ftpSite());
    // The helper takes a plain string, so the fingerprint is removed afterwards to get a site that
    // has none, not one with an empty text.
    SavedSite unpinned = sftpSiteOf("c.example", 22, "");
    unpinned.sshFingerprint = std::nullopt;
    store.save(unpinned);

    // Ports run 9, 10, 22, 2222. Compared as text they would run 10, 22, 2222, 9.
    EXPECT_EQ(store.trustedSSHServers(),
              (std::vector<TrustedSSHServer>{
                  server("a.example", 9, {SSHHostKey(fingerprint('E'))}),
                  server("a.example", 10, {SSHHostKey(fingerprint('D'))}),
                  server("a.example", 22, {SSHHostKey(pin('A'))}),
                  server("a.example", 2222, {SSHHostKey(fingerprint('C'))}),
                  server("b.example", 22, {SSHHostKey(fingerprint('B'))}),
              }));

    // The same key again adds its algorithm name to the site's pin; another
    // key is a trust change and writes nothing.
    const SSHHost a22("a.example", 22);
    store.rememberSSHKey(SSHHostKey(pin('A'), "ssh-ed25519"), a22);
    EXPECT_EQ(store.trustedSSHKey(a22), SSHHostKey(pin('A'), "ssh-ed25519"));
    // Taken after the accepted change, so the comparison below shows that the refused key added or
    // altered no row.
    const auto rows = raw->rows();
    EXPECT_EQ(outcomeOf([&] { store.rememberSSHKey(SSHHostKey(fingerprint('F')), a22); }),
              Outcome(Failure::sshTrustChanged));
    EXPECT_EQ(raw->rows(), rows);

    // A site pinning another key than the record: both are listed, and the
    // server has no one trusted key until the user resolves it.
    const SSHHost b22("b.example", 22);
    store.save(sftpSiteOf("b.example", 22, fingerprint('0')));
    EXPECT_EQ(
        store.trustedSSHServers().back(),
        server("b.example", 22, {SSHHostKey(fingerprint('0')), SSHHostKey(fingerprint('B'))}));
    EXPECT_EQ(outcomeOf([&] { store.trustedSSHKey(b22); }), Outcome(Failure::conflictingSSHKeys));
    // Offering a key that equals one of the two does not settle the conflict; remembering is
    // refused just as reading is.
    EXPECT_EQ(outcomeOf([&] { store.rememberSSHKey(SSHHostKey(fingerprint('B')), b22); }),
              Outcome(Failure::conflictingSSHKeys));
}

TEST_F(SSHTrust, ARecordNotAsTheStoreWritesItFailsEveryRead) {
    // A well-formed key, shared by the rows whose fault lies in the id or the endpoint.
    const std::string key = R"("key":{"fingerprint":")" + pin('A') + R"("})";
    // The first three rows hold valid values in the wrong form: an id that differs from the
    // endpoint, a host in upper case, and a fingerprint in the "SHA256:" form, which a site may
    // have but a record may not. The last three hold values that are invalid in themselves and
    // fail with the error for that value.
    const struct {
        const char* id;
        std::string payload;
        Outcome outcome;
    } cases[] = {
        {"b.example:22", R"({"endpoint":{"host":"a.example","port":22},)" + key + "}",
         Failure::invalidRecord},
        {"A.example:22", R"({"endpoint":{"host":"A.example","port":22},)" + key + "}",
         Failure::invalidRecord},
        {"a.example:22",
         R"({"endpoint":{"host":"a.example","port":22},"key":{"fingerprint":"SHA256:)" +
             std::string(43, 'A') + R"("}})",
         Failure::invalidRecord},
        {"a.example:0", R"({"endpoint":{"host":"a.example","port":0},)" + key + "}",
         TervalaneError::Case::invalidPort},
        {"a..example:22", R"({"endpoint":{"host":"a..example","port":22},)" + key + "}",
         TervalaneError::Case::invalidHost},
        {"a.example:22",
         R"({"endpoint":{"host":"a.example","port":22},"key":{"fingerprint":"short"}})",
         TervalaneError::Case::unknownHostKey},
    };
    const SSHHost a22("a.example", 22);
    for (const auto& c : cases) {
        raw->insert("ssh-trust", c.id, c.payload);
        EXPECT_EQ(outcomeOf([&] { store.trustedSSHServers(); }), c.outcome) << c.payload;
        // The lookup fails even when the damaged row has the id of another server, as in the first
        // case, because one bad record makes the whole list unreadable.
        EXPECT_EQ(outcomeOf([&] { store.trustedSSHKey(a22); }), c.outcome) << c.payload;
        EXPECT_EQ(outcomeOf([&] { store.rememberSSHKey(SSHHostKey(pin('A')), a22); }), c.outcome)
            << c.payload;
        // Reads never repair or delete.
        EXPECT_EQ(raw->scalar("SELECT payload FROM records WHERE kind='ssh-trust'"), c.payload);
        // Leaves the table empty, so the next case is judged on its own row and the query above
        // finds just one.
        raw->execute("DELETE FROM records");
    }
    // A record without any key fails in the decoder, before its values are checked.
    raw->insert("ssh-trust", "a.example:22", R"({"endpoint":{"host":"a.example","port":22}})");
    EXPECT_THROW(store.trustedSSHServers(), json::DecodingError);
}

// Two SFTP sites share the server to be forgotten, and a third uses the same host on another port.
// An FTP site has the same host too. Each has its own password, so a test can tell whose was
// deleted.
class ForgettingAServer : public SSHTrust {
protected:
    void SetUp() override {
        SSHTrust::SetUp();
        // The spelling differs from that of the endpoint in files, yet the site must still count
        // as one of that server's.
        upper.host = "FILES.example.com";
        upper.startingDirectory = "/srv";
        store.saveConnectedSite(upper, std::nullopt, "upper secret");
        store.saveConnectedSite(second, std::nullopt, "second secret");
        store.saveConnectedSite(otherPort, std::nullopt, "other secret");
        store.saveConnectedSite(ftp, std::nullopt, "ftp secret");
        // Accepted because the sites already pin this key; another one would be refused as a trust
        // change.
        store.rememberSSHKey(SSHHostKey(pin('A'), "ssh-ed25519"), files);
        // Port 22 sorts before 2222, so the first entry is the server the tests forget. The
        // assertion guards that assumption.
        shown = store.trustedSSHServers().front();
        ASSERT_EQ(shown.endpoint, files);
    }

    // Everything the forget may change is as it was.
    void expectUnchanged(const std::vector<std::vector<std::string>>& rows) {
        EXPECT_EQ(raw->rows(), rows);
        EXPECT_EQ(itemOf(upper), "upper secret");
        EXPECT_EQ(itemOf(second), "second secret");
        EXPECT_EQ(itemOf(otherPort), "other secret");
    }

    const SSHHost files{"files.example.com", 22};
    SavedSite upper = sftpSite("Upper");
    SavedSite second = sftpSite("Second");
    SavedSite otherPort = sftpSiteOf("files.example.com", 2222, pin('A'));
    SavedSite ftp = [] {
        SavedSite site = ftpSite();
        site.host = "files.example.com";
        return site;
    }();
    // Only holds the place until SetUp assigns the entry read from the store.
    TrustedSSHServer shown{SSHHost("x", 1), {}};
};

TEST_F(ForgettingAServer, ClearsPinsAndPasswordsOfItsSitesAndItsRecord) {
    store.forgetSSHServer(shown);

    // Only the fingerprint may go. The copies keep the unusual host spelling and the starting
    // directory, so a site rewritten with other losses would not compare equal.
    SavedSite unpinnedUpper = upper;
    unpinnedUpper.sshFingerprint = std::nullopt;
    SavedSite unpinnedSecond = second;
    unpinnedSecond.sshFingerprint = std::nullopt;
    EXPECT_EQ(store.sites(),
              (std::vector<SavedSite>{otherPort, unpinnedSecond, ftp, unpinnedUpper}));
    EXPECT_EQ(itemOf(upper), std::nullopt);
    EXPECT_EQ(itemOf(second), std::nullopt);
    EXPECT_EQ(itemOf(otherPort), "other secret");
    EXPECT_EQ(itemOf(ftp), "ftp secret");
    EXPECT_EQ(store.record("ssh-trust", "files.example.com:22"), std::nullopt);
    EXPECT_EQ(store.trustedSSHKey(files), std::nullopt);
    // What remains is the server on port 2222, and in the keyring the passwords of that site and
    // of the FTP site.
    EXPECT_EQ(store.trustedSSHServers().size(), 1u);
    EXPECT_EQ(tervalane::testing::defaultCollectionItems().size(), 2u);
}

TEST_F(ForgettingAServer, AnOutOfDateListChangesNothing) {
    const auto rows = raw->rows();
    // Copies that no longer agree with the store: a different key, one key too many, no keys, and
    // a server that is not listed. Forgetting requires the full current set of keys, so a decision
    // made on an old list is not applied to a new one.
    const TrustedSSHServer stale[] = {
        server("files.example.com", 22, {SSHHostKey(fingerprint('B'))}),
        server("files.example.com", 22, {SSHHostKey(pin('A')), SSHHostKey(fingerprint('B'))}),
        server("files.example.com", 22, {}),
        server("gone.example.com", 22, {SSHHostKey(pin('A'))}),
    };
    for (const TrustedSSHServer& copy : stale) {
        EXPECT_EQ(outcomeOf([&] { store.forgetSSHServer(copy); }),
                  Outcome(Failure::sshTrustChanged))
            << ::testing::PrintToString(copy);
        expectUnchanged(rows);
    }
    // Algorithm names are not what the user decided on.
    store.forgetSSHServer(server("files.example.com", 22, {SSHHostKey(pin('A'))}));
    EXPECT_EQ(store.trustedSSHKey(files), std::nullopt);
}

TEST_F(ForgettingAServer, AFailureRestoresEveryDeletedPassword) {
    const auto rows = raw->rows();
    // Both passwords are deleted, then the COMMIT fails.
    blockCommits();
    EXPECT_EQ(outcomeOf([&] { store.forgetSSHServer(shown); }), Outcome(Failure::database));
    allowCommits();
    expectUnchanged(rows);

    // The second deletion fails: the keyring's error, the first one undone.
    vault->changesLeft = 1;
    vault->failOnce = true;
    EXPECT_THROW(store.forgetSSHServer(shown), halvex::HalvexSecurityError);
    expectUnchanged(rows);

    // Putting a password back fails too: the user must be told.
    vault->changesLeft = 3;
    blockCommits();
    EXPECT_EQ(outcomeOf([&] { store.forgetSSHServer(shown); }),
              Outcome(Failure::credentialRecoveryRequired));
    allowCommits();
    vault->changesLeft = -1;
    // The database is rolled back even though a password is lost, so both sites are still stored
    // with their fingerprints.
    EXPECT_EQ(raw->rows(), rows);
    // The later deletion was undone, the earlier one could not be.
    EXPECT_EQ(itemOf(upper), "upper secret");
    // Passwords are put back in reverse order of deletion. This one was deleted first, so its turn
    // came last and met the failure.
    EXPECT_EQ(itemOf(second), std::nullopt);
}

} // namespace
} // namespace tervalane
