/*
 * Checks keyboard-interactive sign-in with curl against a server that asks two rounds of one
 * prompt each. One test signs in and transfers files, the other gives a wrong password; both then
 * read the server's log to see how far the rounds got.
 */
#include "testing/KeyboardInteractiveServer.h"

#include "SmokeClient.h"

#include <gtest/gtest.h>

namespace tervalane::testing {
namespace {

// libcurl answers a keyboard-interactive round of one prompt with the
// password, so two such rounds exercise the multi-round path end to end.
KeyboardInteractiveServer::Options twoRounds() {
    KeyboardInteractiveServer::Options options;
    // Each prompt holds its text, a flag and the expected answer. Both rounds expect the same
    // answer, since curl has just one password to give.
    options.rounds = {{"first", "Step one", {{"Password: ", false, "s3cret-pw"}}},
                      {"second", "Step two", {{"Code: ", true, "s3cret-pw"}}}};
    options.delayBeforeRound = std::chrono::milliseconds(50);
    return options;
}

TEST(KeyboardInteractiveServer, RoundsSignInAndSftpListsUploadsAndDownloads) {
    KeyboardInteractiveServer server(twoRounds());
    ServerUrls urls{"sftp://127.0.0.1:" + std::to_string(server.port()), false};
    expectCurlRoundTrip(server, urls,
                        {"--hostpubsha256", server.hostKey().fingerprint, "--user",
                         server.account().user + ":" + server.account().password});
    // A successful transfer alone would not show that the second round took place, so the log has
    // to confirm it.
    EXPECT_NE(server.log().find("round 2 answered"), std::string::npos) << server.log();
}

TEST(KeyboardInteractiveServer, AWrongAnswerEndsTheSignIn) {
    // The wrong password already fails at the first prompt, which is why the log is searched for
    // round 1.
    KeyboardInteractiveServer server(twoRounds());
    CommandResult result = curl({"--hostpubsha256", server.hostKey().fingerprint, "--user",
                                 server.account().user + ":wrong"},
                                "sftp://127.0.0.1:" + std::to_string(server.port()) + "/");
    EXPECT_EQ(result.exitCode, 67) << result.errors; // CURLE_LOGIN_DENIED
    EXPECT_NE(server.log().find("round 1 answered wrongly"), std::string::npos) << server.log();
}

} // namespace
} // namespace tervalane::testing
