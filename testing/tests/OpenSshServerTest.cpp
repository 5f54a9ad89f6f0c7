/*
 * Exercises the OpenSSH server with two independent clients, OpenSSH's own sftp and curl. The
 * tests sign in with a key file, through an agent and with a passphrase-protected key, and move
 * files both ways. The last test checks that an unknown key is refused and that two servers
 * running together share neither host key nor port.
 */
#include "testing/OpenSshServer.h"

#include "SmokeClient.h"
#include "testing/SshAgent.h"
#include "testing/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace tervalane::testing {
namespace {

// OpenSSH's sftp in batch mode: the host key must match the instance's, no
// prompt can be answered.
CommandResult sftpBatch(const OpenSshServer& server, const TemporaryFolder& local,
                        const std::vector<std::string>& signIn, const std::string& commands) {
    // Both files are rewritten on each call, so the folder passed in should not hold others by
    // these names.
    writeTextFile(local.file("known_hosts"), server.knownHosts());
    writeTextFile(local.file("batch"), commands);
    // "-F /dev/null" keeps the ssh configuration of the machine out of the test. Strict checking
    // against the written known_hosts rejects a different host key, and IdentitiesOnly limits the
    // client to the identity named in signIn, even when an agent holds more.
    std::vector<std::string> argv{"sftp",
                                  "-F",
                                  "/dev/null",
                                  "-b",
                                  local.file("batch"),
                                  "-P",
                                  std::to_string(server.port()),
                                  "-o",
                                  "UserKnownHostsFile=" + local.file("known_hosts"),
                                  "-o",
                                  "GlobalKnownHostsFile=/dev/null",
                                  "-o",
                                  "StrictHostKeyChecking=yes",
                                  "-o",
                                  "BatchMode=yes",
                                  "-o",
                                  "IdentitiesOnly=yes"};
    // The sign-in options have to come before the destination, which ends the option list.
    argv.insert(argv.end(), signIn.begin(), signIn.end());
    argv.push_back(server.account().user + "@" + OpenSshServer::host);
    return runCommand(argv);
}

TEST(OpenSshServer, SftpWithKeyOrAgentListsUploadsAndDownloads) {
    OpenSshServer server;
    SshAgent agent;
    // The agent accepts this key because it has no passphrase.
    agent.add(testClientKey());
    struct Case {
        const char* name;
        std::vector<std::string> signIn;
    };
    const Case cases[] = {
        {"key", {"-i", testClientKey().privatePath}},
        // Naming only the public half makes sftp sign with the agent's key.
        {"agent", {"-o", "IdentityAgent=" + agent.socketPath(), "-i", testClientKey().publicPath}},
    };
    // Both cases share one server, so uploaded.txt from the first is overwritten by the second;
    // the local folder is new each time, so downloaded.txt can't be left over from the earlier
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder local;
        writeTextFile(server.rootFile("served.txt"), "from the server\n");
        writeTextFile(local.file("upload.txt"), "from the client\n");
        // In batch mode sftp stops at the first of these commands that fails and exits with a
        // nonzero status, so the exit code covers all three.
        CommandResult result =
            sftpBatch(server, local, c.signIn,
                      "ls -1\nput " + local.file("upload.txt") + " uploaded.txt\n" +
                          "get served.txt " + local.file("downloaded.txt") + "\n");
        // Fatal, because the file checks below mean little if the batch did not finish.
        ASSERT_EQ(result.exitCode, 0) << result.errors << server.log();
        EXPECT_NE(result.output.find("served.txt"), std::string::npos) << result.output;
        // Read straight from the served folder, so the upload is confirmed without relying on the
        // client's own report.
        EXPECT_EQ(readTextFile(server.rootFile("uploaded.txt")), "from the client\n");
        EXPECT_EQ(readTextFile(local.file("downloaded.txt")), "from the server\n");
    }
}

TEST(OpenSshServer, PinnedFingerprintAndBothClientKeysWorkWithCurl) {
    OpenSshServer server;
    ServerUrls urls{"sftp://127.0.0.1:" + std::to_string(server.port()), false};
    // The colon with nothing after it gives curl an empty password, which keeps it from prompting
    // for one.
    const std::vector<std::string> pinned{"--hostpubsha256", server.hostKey().fingerprint, "--user",
                                          server.account().user + ":"};
    {
        SCOPED_TRACE("unprotected key");
        // Each block extends its own copy, so the options of one key do not reach the other.
        auto options = pinned;
        options.insert(options.end(), {"--key", testClientKey().privatePath});
        expectCurlRoundTrip(server, urls, options);
    }
    {
        SCOPED_TRACE("key with passphrase");
        auto options = pinned;
        options.insert(options.end(), {"--key", testProtectedClientKey().privatePath, "--pass",
                                       testProtectedClientKey().passphrase});
        expectCurlRoundTrip(server, urls, options);
    }
}

TEST(OpenSshServer, RefusesAKeyItDoesNotKnowAndGivesEachInstanceItsOwnHostKey) {
    OpenSshServer server;
    // Both servers are alive at the same time, so the ports are bound to differ.
    OpenSshServer other;
    EXPECT_NE(server.hostKey().fingerprint, other.hostKey().fingerprint);
    EXPECT_NE(server.port(), other.port());
    TemporaryFolder local;
    // A valid key pair made just for this test, which the server was never told about.
    SshKey stranger = generateSshKey(local.file("stranger"));
    // known_hosts still lists this server's real host key, so it is the client key that gets
    // turned down.
    CommandResult result = sftpBatch(server, local, {"-i", stranger.privatePath}, "ls\n");
    EXPECT_NE(result.exitCode, 0) << result.output;
}

} // namespace
} // namespace tervalane::testing
