/*
 * Lists and downloads over SFTP from a real OpenSSH server whose host key is RSA, once with the
 * matching pin and once with a wrong one. The fixture owns the server, a scratch folder, the
 * transport and one token, and gtest builds a fresh set for each test, so a log check sees that
 * test's sign-ins alone. The log shows how far authentication got, and the token's byte count
 * shows whether data flowed.
 */
#include "ErrorMatchers.h"
#include "TransportTestSupport.h"
#include "testing/OpenSshServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/SshAgent.h"

#include <gtest/gtest.h>
#include <memory>

namespace tervalane {
namespace {

using namespace transport_testing;
using testing::thrownCase;
using testing::writeTextFile;
using Case = TervalaneError::Case;

// OpenSSH with only an RSA host key and its default algorithms, which refuse
// RSA signatures over SHA-1: the server's key and the user's must both be
// used with SHA-2.
class RsaHostKey : public ::testing::Test {
protected:
    // The password is empty, so signing in rests on `key` or `agent`. Callers choose one of them,
    // because SSHCredentials refuses several methods at once.
    Connection connection(const std::string& pin, std::shared_ptr<const SSHKeyFile> key,
                          bool agent) const {
        return Connection(TransferProtocol::sftp, server.host, server.port(), server.account().user,
                          "", false, SSHCredentials(pin, key, agent), false,
                          FTPFilenameEncoding::automatic);
    }

    testing::OpenSshServer server{testing::SshKeyType::rsa};
    testing::TemporaryFolder local;
    CurlTransport transport;
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
};

TEST_F(RsaHostKey, SignsInWithAnRsaKeyFromAFileOrTheAgent) {
    const std::string served = patternedBytes(70000);
    writeTextFile(server.rootFile("served.bin"), served);
    testing::SshAgent agent;
    agent.add(testing::testRsaClientKey());
    // SSH clients find their agent through SSH_AUTH_SOCK, so it has to be set before the agent row
    // connects.
    testing::ScopedEnvironment environment;
    environment.set("SSH_AUTH_SOCK", agent.socketPath());
    const std::string pin = server.hostKey().fingerprint;
    const auto keyFile = std::make_shared<SSHKeyFile>(testing::testRsaClientKey().privatePath);

    struct SignIn {
        const char* why;
        Connection site;
    };
    const SignIn signIns[] = {
        {"key file", connection(pin, keyFile, false)},
        {"agent", connection(pin, nullptr, true)},
    };
    for (const SignIn& signIn : signIns) {
        SCOPED_TRACE(signIn.why);
        const std::vector<RemoteEntry> entries =
            transport.list(remote(server, ""), signIn.site, *token, false, true);
        // Fatal on failure, because entries[0] would be out of range for an empty listing.
        ASSERT_EQ(entries.size(), 1u) << server.log();
        EXPECT_EQ(entries[0].name(), "served.bin");

        LocalFile downloaded(local, std::string("downloaded by ") + signIn.why);
        transport.download(remote(server, "served.bin"), signIn.site, 70000, downloaded.fd(), 0,
                           *token);
        // A plain boolean keeps a mismatch from printing 70,000 bytes, as EXPECT_EQ would.
        EXPECT_TRUE(downloaded.contents() == served);
    }
    EXPECT_NE(server.log().find("Accepted publickey for " + server.account().user),
              std::string::npos)
        << server.log();
}

TEST_F(RsaHostKey, AnotherPinnedKeyStopsBeforeAnyByte) {
    writeTextFile(server.rootFile("served.bin"), patternedBytes(5000));
    const auto keyFile = std::make_shared<SSHKeyFile>(testing::testRsaClientKey().privatePath);
    // The client key's fingerprint is a well-formed pin that isn't the server's, so the refusal
    // comes from comparing keys, not from parsing the pin.
    const Connection pinnedElsewhere =
        connection(testing::testRsaClientKey().fingerprint, keyFile, false);

    EXPECT_EQ(thrownCase([&] { transport.list(remote(server, ""), pinnedElsewhere, *token); }),
              Case::sshHostKeyMismatch);
    LocalFile downloaded(local, "downloaded.bin");
    EXPECT_EQ(thrownCase([&] {
                  transport.download(remote(server, "served.bin"), pinnedElsewhere, 5000,
                                     downloaded.fd(), 0, *token);
              }),
              Case::sshHostKeyMismatch);
    EXPECT_EQ(downloaded.size(), 0);
    EXPECT_EQ(token->receivedBytes(), 0);
    // No accepted key in the log means the mismatch stopped the connection before the user was
    // authenticated, not merely before the transfer.
    EXPECT_EQ(server.log().find("Accepted publickey"), std::string::npos) << server.log();
}

} // namespace
} // namespace tervalane
