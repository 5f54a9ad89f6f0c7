#include "BridgeTestSupport.h"
#include "platform/Base64.h"
#include "record_fields.h"
#include "testing/KeyboardInteractiveServer.h"
#include "testing/OpenSshServer.h"
#include "testing/ProftpdServer.h"
#include "testing/SshAgent.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#include <vector>

using namespace tervalane::bridge_testing;
using namespace tervalane::testing;

namespace {

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The application's side of keyboard-interactive sign-in: every prompt of
// a round gets that round's answer.
struct Answerer {
    std::vector<std::string> answers;
    size_t rounds = 0;
    static int32_t answerAll(void* context, TVLPrompt* prompts, size_t count) {
        auto* self = static_cast<Answerer*>(context);
        const std::string& answer = self->answers[std::min(self->rounds, self->answers.size() - 1)];
        ++self->rounds;
        for (size_t i = 0; i < count; ++i)
            std::snprintf(prompts[i].answer, prompts[i].capacity, "%s", answer.c_str());
        return 1;
    }
};

KeyboardInteractiveServer::Options twoRounds() {
    KeyboardInteractiveServer::Options options;
    options.rounds = {{"first", "", {{"Password: ", false, "s3cret-pw"}}},
                      {"second", "", {{"Code: ", true, "2468"}, {"Again: ", false, "2468"}}}};
    return options;
}

} // namespace

// Three operations, one of them failing on the server, sign in once.
TEST(KeptSignIn, AgentAndKeyboardInteractiveSessionsSignInOnce) {
    KeyboardInteractiveServer interactive(twoRounds());
    writeTextFile(interactive.rootFile("served.txt"), "from the server\n");
    OpenSshServer openSsh;
    writeTextFile(openSsh.rootFile("served.txt"), "from the server\n");
    SshAgent agent;
    agent.add(testClientKey());
    ScopedEnvironment environment;
    environment.set("SSH_AUTH_SOCK", agent.socketPath());

    Answerer answerer{{"s3cret-pw", "2468"}};
    Target byPrompts =
        sftpTarget(interactive, interactive.port(), interactive.hostKey().fingerprint);
    Record prompted = byPrompts.record();
    ASSERT_EQ(tvl_set_ssh_challenge(prompted.get(), Answerer::answerAll, &answerer, 0), 1);
    Target byAgent = sftpTarget(openSsh, openSsh.port(), openSsh.hostKey().fingerprint);
    Record agentRecord = byAgent.record();
    ASSERT_EQ(tvl_set_ssh_challenge(agentRecord.get(), nullptr, nullptr, 1), 1);

    struct Case {
        const char* why;
        const Target& target;
        TVLCancellation* record;
        const LoopbackServer& server;
        const char* signInLine;
    };
    const Case cases[] = {
        {"keyboard-interactive", byPrompts, prompted.get(), interactive, "signed in as"},
        {"agent", byAgent, agentRecord.get(), openSsh, "Accepted publickey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const char* user = c.target.user.c_str();
        Result listed = tvl_list(c.target.folderUrl().c_str(), user, "", 0, 0, c.record);
        ASSERT_EQ(listed.code, 0) << c.server.log();
        EXPECT_NE(listed.text().find("served.txt"), std::string::npos);
        Result missing = tvl_list(c.target.url("missing/").c_str(), user, "", 0, 0, c.record);
        EXPECT_NE(missing.code, 0);
        EXPECT_EQ(inspected_keeps_handle(c.record), 1) << "a server's error keeps the session";
        int64_t size = 0, time = 0;
        Result inspected =
            tvl_inspect(c.target.url("served.txt").c_str(), user, "", 0, c.record, &size, &time);
        EXPECT_EQ(inspected.code, 0);
        EXPECT_EQ(size, 16);
        EXPECT_EQ(occurrences(c.server.log(), c.signInLine), 1u) << c.server.log();
    }
    EXPECT_EQ(answerer.rounds, 2u) << "both rounds of the one sign-in";
}

TEST(KeptSignIn, AnotherKeyOrPasswordReplacesItACancelDropsIt) {
    KeyboardInteractiveServer server;
    Answerer answerer{{"s3cret-pw"}};
    Target target = sftpTarget(server, server.port(), server.hostKey().fingerprint);
    Record record = target.record();
    ASSERT_EQ(tvl_set_ssh_challenge(record.get(), Answerer::answerAll, &answerer, 0), 1);
    const char* user = target.user.c_str();
    auto list = [&](const std::string& url, const char* password) {
        return Result(tvl_list(url.c_str(), user, password, 0, 0, record.get())).code;
    };
    const std::string sameServer = "sftp://localhost:" + std::to_string(server.port()) + "/";

    ASSERT_EQ(list(target.folderUrl(), ""), 0);
    EXPECT_EQ(list(sameServer, ""), 0) << "another authority text signs in anew";
    EXPECT_EQ(occurrences(server.log(), "signed in as"), 2u);

    // Another password replaces the kept sign-in by its own, and back.
    EXPECT_EQ(list(sameServer, "s3cret-pw"), 0);
    EXPECT_EQ(inspected_keeps_handle(record.get()), 1);
    EXPECT_EQ(occurrences(server.log(), "signed in as"), 3u);
    ASSERT_EQ(list(sameServer, ""), 0);
    EXPECT_EQ(occurrences(server.log(), "signed in as"), 4u);
    EXPECT_EQ(inspected_keeps_handle(record.get()), 1);
    tvl_cancellation_request(record.get());
    EXPECT_EQ(list(sameServer, ""), 42);
    EXPECT_EQ(inspected_keeps_handle(record.get()), 0);
}

// The probe takes the key without signing in, for trust on first use.
TEST(HostKeyProbe, TakesTheServersKeyWithoutSigningIn) {
    OpenSshServer openSsh;
    ProftpdServer proftpd;
    struct Case {
        const char* why;
        int port;
        const SshKey& key;
        const LoopbackServer& server;
    };
    const Case cases[] = {
        {"OpenSSH", openSsh.port(), openSsh.hostKey(), openSsh},
        {"proftpd", proftpd.sftpPort(), proftpd.sftpHostKey(), proftpd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Record record(tvl_cancellation_create());
        const std::string url = "sftp://127.0.0.1:" + std::to_string(c.port) + "/";
        Result probed = tvl_inspect_host_key(url.c_str(), record.get());
        ASSERT_EQ(probed.code, 0) << c.server.log();
        EXPECT_EQ(probed.reply, 5) << "Ed25519";
        const std::string blob = c.key.publicKey.substr(c.key.publicKey.find(' ') + 1);
        EXPECT_EQ(probed.text(), tervalane::textView(*tervalane::base64::decode(blob)));
        EXPECT_EQ(c.server.log().find("Accepted"), std::string::npos) << c.server.log();
    }

    Record record(tvl_cancellation_create());
    const std::string notSsh = "sftp://127.0.0.1:" + std::to_string(proftpd.port()) + "/";
    Result none = tvl_inspect_host_key(notSsh.c_str(), record.get());
    EXPECT_NE(none.code, 0);
    EXPECT_EQ(none.data, nullptr);
}

// Against a server: the receive lane is shared, so two
// downloads at once take about twice as long as one. The bounds are loose;
// the lower one cannot be beaten by a fast machine.
TEST(SharedLane, TwoDownloadsTakeAboutTwiceAsLongAsOne) {
    ProftpdServer server;
    constexpr int64_t size = 48 * 1024;
    writeTextFile(server.rootFile("a.bin"), patternedBytes(size, 4));
    writeTextFile(server.rootFile("b.bin"), patternedBytes(size, 5));
    Target target = ftpTarget(server, "ftp", server.port(), 0);
    TemporaryFolder local;
    auto download = [&](const std::string& name) {
        LocalFile file(local, name);
        Record record = target.record();
        return Result(tvl_download(target.url(name).c_str(), target.user.c_str(),
                                   target.password.c_str(), 0, file.fd(), size, record.get()))
            .value;
    };
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::duration elapsed) {
        return std::chrono::duration<double>(elapsed).count();
    };

    tvl_set_total_bandwidth(size, 0);
    const Clock::time_point aloneStart = Clock::now();
    EXPECT_EQ(download("a.bin"), size);
    const double alone = seconds(Clock::now() - aloneStart);

    const Clock::time_point pairStart = Clock::now();
    auto first = std::async(std::launch::async, download, "a.bin");
    auto second = std::async(std::launch::async, download, "b.bin");
    EXPECT_EQ(first.get(), size);
    EXPECT_EQ(second.get(), size);
    const double together = seconds(Clock::now() - pairStart);
    tvl_set_total_bandwidth(0, 0);

    EXPECT_GT(alone, 0.8);
    EXPECT_GT(together, 1.7);
    EXPECT_GT(together, 1.4 * alone);
    EXPECT_LT(together, 3.0 * alone);
}

// A transfer's own cap holds from the first byte. libcurl checks it only
// between reads, and on an FTP data connection it first drains whatever the
// socket holds, which on loopback is the whole file. The bound is loose.
TEST(TransferCap, HoldsForAnFtpDownloadThatArrivesAtOnce) {
    TrustTestCertificates trust;
    ProftpdServer server;
    constexpr int64_t cap = 100 * 1024;
    constexpr int64_t size = cap; // one second's worth
    const std::string contents = patternedBytes(size, 6);
    writeTextFile(server.rootFile("capped.bin"), contents);
    TemporaryFolder local;
    for (int tls : {0, 1}) {
        SCOPED_TRACE(tls ? "FTP with TLS" : "FTP");
        Target target = ftpTarget(server, "ftp", server.port(), tls);
        Record record = target.record();
        ASSERT_EQ(tvl_set_bandwidth(record.get(), cap), 1);
        LocalFile file(local, tls ? "with-tls.bin" : "plain.bin");
        const auto start = std::chrono::steady_clock::now();
        Result downloaded =
            tvl_download(target.url("capped.bin").c_str(), target.user.c_str(),
                         target.password.c_str(), tls, file.fd(), size, record.get());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(downloaded.code, 0) << server.log();
        EXPECT_EQ(file.contents(), contents);
        EXPECT_GT(elapsed.count(), 0.6);
    }
}
