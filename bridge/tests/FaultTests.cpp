/*
 * Drives the bridge's blocking calls against local servers that misbehave on purpose, and checks
 * that each call ends by itself with a definite result. A case scripts its server through Options
 * before constructing it, derives a Target holding the URL and sign-in, makes a cancellation
 * record and reads the Result's code, flag, value and reply. The codes are libcurl's own error
 * numbers. Calls that need cancelling run on a second thread, and the test waits for a visible
 * sign of progress before it cancels, so that the cancel lands in the intended phase.
 */
#include "BridgeTestSupport.h"
#include "testing/ProftpdServer.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/SilentListener.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace tervalane::bridge_testing;
using namespace tervalane::testing;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// That is 16777216 bytes. The limit is inclusive: a listing of exactly this size passes and one
// byte more is refused.
constexpr int64_t listingLimit = 16 * 1024 * 1024;

// A fault that libcurl's stall timeout would end anyway must end long
// before it: the shortest stall timeout is 30 seconds.
constexpr auto wellBeforeTheStallTimeout = seconds(15);

// The defaults are set without a record, so they belong to no single operation. Setting them
// before each test keeps a case from depending on what ran earlier.
class Faults : public ::testing::Test {
protected:
    void SetUp() override { tvl_set_network_defaults(15, 30, 1); }
    TemporaryFolder local_;
};

// Runs an operation on its own thread, so the test can cancel it.
template <typename Operation> std::future<TVLResult> started(Operation operation) {
    // The async policy forces a real thread; a deferred call would not start until get(), and
    // wait_for would never report ready. The returned future also blocks in its destructor until
    // the operation ends, so whatever the operation captures by reference must be declared before
    // the future.
    return std::async(std::launch::async, operation);
}

// Polls every 10 ms for at most 15 seconds. The condition is evaluated once more after the loop,
// so it must stay true once reached. ASSERT_TRUE needs a function returning void and on failure
// leaves only this helper: the test is marked as failed but goes on with its next line.
void waitUntil(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + wellBeforeTheStallTimeout;
    while (!condition() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(milliseconds(10));
    ASSERT_TRUE(condition());
}

} // namespace

TEST_F(Faults, ListingsAreHeldToSixteenMebibytes) {
    struct Case {
        int64_t bytes;
        int32_t code, flag;
    };
    // 16777216 bytes arrive whole with code 0; 16777217 bytes end with 23, libcurl's write error,
    // and raise the flag.
    for (const Case c : {Case{listingLimit, 0, 0}, Case{listingLimit + 1, 23, 1}}) {
        SCOPED_TRACE(c.bytes);
        ScriptedFtpServer::Options options;
        options.listingBytes = c.bytes;
        ScriptedFtpServer server(options);
        Target target = ftpTarget(server, "ftp", server.port(), 0);
        Record record = target.record();
        Result listing = tvl_list(target.folderUrl().c_str(), target.user.c_str(),
                                  target.password.c_str(), 0, 1, record.get());
        EXPECT_EQ(listing.code, c.code);
        EXPECT_EQ(listing.flag, c.flag);
        // This holds for the refused listing too: it may hand back a part, but never more than the
        // limit. The exact length is checked only for the accepted one.
        EXPECT_LE(listing.length, listingLimit);
        if (!c.flag) {
            EXPECT_EQ(listing.length, c.bytes);
        }
    }
}

// The answer to MLST is read among the sign-in's replies before it and a
// CWD's after it; FEAT is asked once per kept session, and a server whose
// FEAT names no MLST is never sent one.
TEST_F(Faults, OneEntryIsAskedWithMLSTOnlyWhereFEATOffersIt) {
    struct Case {
        const char* why;
        bool offered;
    };
    for (const Case c : {Case{"offered", true}, Case{"not offered", false}}) {
        SCOPED_TRACE(c.why);
        ScriptedFtpServer::Options options;
        options.answersMLST = true;
        // A single-line FEAT reply names no features. The server would still answer MLST, so a
        // bridge that sent one regardless would be caught by the log and not by an error.
        if (!c.offered)
            options.replies = {{"FEAT", "211 No features."}};
        ScriptedFtpServer server(options);
        writeTextFile(server.rootFile("one.txt"), "12345");
        Target target = ftpTarget(server, "ftp", server.port(), 0);
        Record record = target.record();
        // The record is shared by every call in the case, because the session is kept with it. A
        // fresh record per call would mean a new sign-in and another FEAT.
        const auto entry = [&](const char* path) {
            return tvl_entry(target.rootUrl().c_str(), target.user.c_str(), target.password.c_str(),
                             0, path, record.get());
        };
        // The second round must reuse both the session and what FEAT said in the first; the count
        // below fails otherwise.
        for (int round = 0; round < 2; ++round) {
            Result found = entry("/one.txt");
            EXPECT_EQ(found.code, 0);
            // Flag 1 tells the caller that the question could not be asked this way. It is not a
            // failure: the code stays 0 and there is no data.
            EXPECT_EQ(found.flag, c.offered ? 0 : 1);
            if (c.offered) {
                EXPECT_EQ(found.reply, 250);
                EXPECT_TRUE(found.text().starts_with("type=file;size=5;")) << found.text();
                EXPECT_TRUE(found.text().ends_with("; /one.txt")) << found.text();
            } else {
                EXPECT_EQ(found.data, nullptr);
            }
        }
        if (c.offered) {
            // A missing entry is an answer and not a failed call, so the code stays 0 and the
            // server's 550 carries the news. The session has to survive it, as the last check of
            // the loop shows.
            Result missing = entry("/gone.txt");
            EXPECT_EQ(missing.code, 0);
            EXPECT_EQ(missing.reply, 550);
            EXPECT_EQ(missing.data, nullptr);
        }
        const std::string log = server.log();
        std::size_t feats = 0;
        // Moving on by one after each match keeps find from returning the same place for ever.
        for (std::size_t at = 0; (at = log.find("< FEAT", at)) != std::string::npos; ++at)
            ++feats;
        EXPECT_EQ(feats, 1u) << log;
        EXPECT_EQ(log.find("< MLST") != std::string::npos, c.offered) << log;
        EXPECT_EQ(tvl_cancellation_holds_session(record.get()), 1);
    }
}

TEST_F(Faults, ASignInFolderThatIsNoAbsolutePathIsAWeirdReply) {
    // Neither quoted path starts with a slash. The call ends with 8, libcurl's code for a weird
    // server reply, and hands back no folder that a caller could mistake for a usable one.
    for (const char* reply : {"257 \"~\" is the current directory", "257 \"\" is it"}) {
        SCOPED_TRACE(reply);
        ScriptedFtpServer::Options options;
        options.replies = {{"PWD", reply}};
        ScriptedFtpServer server(options);
        Target target = ftpTarget(server, "ftp", server.port(), 0);
        Record record = target.record();
        Result folder = tvl_login_directory(target.rootUrl().c_str(), target.user.c_str(),
                                            target.password.c_str(), 0, record.get());
        EXPECT_EQ(folder.code, 8);
        EXPECT_EQ(folder.data, nullptr);
    }
}

// The file stalls after its first 100000 bytes, so only a verification that
// stops by itself comes back in time.
TEST_F(Faults, VerificationStopsAtTheProvenPrefixOrTheFirstDifference) {
    // Everything the cases need lies before the stall at 100000: the prefix ends at 60000 and the
    // difference sits at 5000. Reading on for the rest of the 400000 bytes would hang.
    const std::string contents = patternedBytes(400000, 3);
    ScriptedFtpServer::Options options;
    options.faults = {{"stalling.bin", TransferFault::Kind::stall, 100000}};
    ScriptedFtpServer server(options);
    writeTextFile(server.rootFile("stalling.bin"), contents);
    Target target = ftpTarget(server, "ftp", server.port(), 0);
    const std::string url = target.url("stalling.bin");

    std::string differing = contents;
    // Flipping one bit always changes the byte and leaves the length alone, so only a comparison
    // of contents can notice it.
    differing[5000] ^= 0x20;
    struct Case {
        const char* why;
        std::string local;
        int64_t length;
        bool prefix;
        int32_t code, flag;
    };
    // Flag 1 with code 23 means a mismatch. In the last case the local file ends after 20000
    // matching bytes although 60000 were promised; the missing 40000 count as a difference, not as
    // a proven shorter prefix.
    const Case cases[] = {
        {"proven prefix", contents.substr(0, 60000), 60000, true, 0, 0},
        {"differing prefix", differing.substr(0, 60000), 60000, true, 23, 1},
        {"differing contents", differing, (int64_t)differing.size(), false, 23, 1},
        {"local file shorter than promised", contents.substr(0, 20000), 60000, true, 23, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        LocalFile local(local_, "local", c.local);
        Record record = target.record();
        const auto began = std::chrono::steady_clock::now();
        Result result =
            c.prefix
                ? tvl_verify_prefix(url.c_str(), target.user.c_str(), target.password.c_str(), 0,
                                    local.fd(), c.length, record.get())
                : tvl_verify_contents(url.c_str(), target.user.c_str(), target.password.c_str(), 0,
                                      local.fd(), c.length, record.get());
        EXPECT_LT(std::chrono::steady_clock::now() - began, wellBeforeTheStallTimeout);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.flag, c.flag);
        // The count is checked only for a match, where it must equal the whole length asked for.
        if (!c.flag) {
            EXPECT_EQ(result.value, c.length);
        }
    }
}

TEST_F(Faults, ACancelEndsAConnectAndARunningTransfer) {
    SilentListener silent;
    Record waiting(tvl_cancellation_create());
    // The encoded slash after the first one makes the FTP path start at the server's root and not
    // at the sign-in folder.
    const std::string silentUrl = "ftp://127.0.0.1:" + std::to_string(silent.port()) + "/%2F";
    auto connecting =
        started([&] { return tvl_list(silentUrl.c_str(), "u", "p", 0, 0, waiting.get()); });
    // Once the connection is accepted, the call can only be waiting for a greeting, so the cancel
    // ends that wait and not a call that has yet to start. 42 is libcurl's code for an abort by
    // callback.
    waitUntil([&] { return silent.accepted() == 1; });
    tvl_cancellation_request(waiting.get());
    ASSERT_EQ(connecting.wait_for(wellBeforeTheStallTimeout), std::future_status::ready);
    Result greeting = connecting.get();
    EXPECT_EQ(greeting.code, 42);

    ScriptedFtpServer::Options options;
    options.faults = {{"stalling.bin", TransferFault::Kind::stall, 100000}};
    ScriptedFtpServer server(options);
    writeTextFile(server.rootFile("stalling.bin"), patternedBytes(400000));
    Target target = ftpTarget(server, "ftp", server.port(), 0);
    const std::string url = target.url("stalling.bin");
    Record downloading = target.record();
    LocalFile local(local_, "local");
    auto transfer = started([&] {
        return tvl_download(url.c_str(), target.user.c_str(), target.password.c_str(), 0,
                            local.fd(), 400000, downloading.get());
    });
    // The server sends 100000 bytes and stalls, so the count comes to rest at exactly that number
    // and the cancel meets a transfer that is running but idle.
    waitUntil([&] { return tvl_received_bytes(downloading.get()) == 100000; });
    tvl_cancellation_request(downloading.get());
    ASSERT_EQ(transfer.wait_for(wellBeforeTheStallTimeout), std::future_status::ready);
    Result stopped = transfer.get();
    EXPECT_EQ(stopped.code, 42);
    // A cancelled download still reports how many bytes it received.
    EXPECT_EQ(stopped.value, 100000);
}

TEST_F(Faults, AnInspectionEndsAtItsOwnTimeout) {
    SilentListener silent;
    Record record(tvl_cancellation_create());
    const std::string url = "ftp://127.0.0.1:" + std::to_string(silent.port()) + "/%2Ffile";
    // Both start at 0 so that the -1 expected below proves the call wrote them: after a failure,
    // size and time read as unknown and not as an empty file from 1970. 28 is libcurl's timeout
    // code.
    int64_t size = 0, time = 0;
    Result result =
        tvl_inspect_with_timeout(url.c_str(), "u", "p", 0, record.get(), &size, &time, 300);
    EXPECT_EQ(result.code, 28);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(time, -1);
}

// TLS is never given up: a refused AUTH TLS ends the session before the
// password goes out, and a certificate for another name is refused.
TEST_F(Faults, TlsIsRequiredAndChecked) {
    ScriptedFtpServer::Options options;
    options.replies = {{"AUTH", "500 AUTH not understood."}};
    ScriptedFtpServer plainOnly(options);
    Target refusing = ftpTarget(plainOnly, "ftp", plainOnly.port(), 1);
    Record record = refusing.record();
    Result refused = tvl_list(refusing.folderUrl().c_str(), refusing.user.c_str(),
                              refusing.password.c_str(), 1, 0, record.get());
    // 64 is libcurl's code for a required TLS level that could not be reached. The log is searched
    // as well, since the right code alone would not show that the password stayed unsent.
    EXPECT_EQ(refused.code, 64);
    EXPECT_EQ(plainOnly.log().find("PASS"), std::string::npos) << plainOnly.log();

    // With the test certificates trusted, the name is the only thing left to object to; without
    // this, code 60 could just as well mean an unknown issuer. It must stay in scope for the calls
    // below.
    TrustTestCertificates trust;
    ProftpdServer server;
    // The test certificate names localhost, 127.0.0.1 and ::1; this is the
    // same server under an address the certificate does not name.
    for (const auto& [scheme, port, tls] :
         {std::tuple{"ftp", server.port(), 1}, std::tuple{"ftps", server.implicitTlsPort(), 0}}) {
        SCOPED_TRACE(scheme);
        // This is the IPv4-mapped IPv6 form of 127.0.0.1. Both ways into TLS are tried: ftp
        // upgrades the connection, hence tls 1, while ftps is encrypted from its first byte and
        // passes 0.
        const std::string url =
            std::string(scheme) + "://[::ffff:127.0.0.1]:" + std::to_string(port) + "/%2F";
        Result wrongName = tvl_list(url.c_str(), server.account().user.c_str(),
                                    server.account().password.c_str(), tls, 0, record.get());
        EXPECT_EQ(wrongName.code, 60);
    }
}
