/*
 * Checks that ScriptedFtpServer acts as a plain FTP server by default and deviates just as its
 * options say. Each table row pairs a set of options with a check that runs curl and inspects its
 * exit code, output and verbose log, and at times the files or the server's log. The loop at the
 * end gives every row a fresh server and local folder, so used-up replies and grown files don't
 * leak into the next row.
 */
#include "testing/ScriptedFtpServer.h"

#include "SmokeClient.h"
#include "testing/TemporaryFolder.h"

#include <functional>
#include <gtest/gtest.h>

namespace tervalane::testing {
namespace {

ServerUrls urlsOf(const ScriptedFtpServer& server) {
    return {"ftp://127.0.0.1:" + std::to_string(server.port()), true};
}

// --verbose makes curl write the server's replies to its error output as lines starting with "< ",
// which refusedWith() searches for.
std::vector<std::string> signIn(const ScriptedFtpServer& server) {
    return {"--verbose", "--user", server.account().user + ":" + server.account().password};
}

TEST(ScriptedFtpServer, ListsUploadsAndDownloadsLikeAPlainServer) {
    ScriptedFtpServer server;
    expectCurlRoundTrip(server, urlsOf(server), signIn(server));
}

TEST(ScriptedFtpServer, GivesTheScriptedRepliesListingsAndTransferFaults) {
    using Options = ScriptedFtpServer::Options;
    using Kind = TransferFault::Kind;
    // One byte over 16 MiB: 16777217.
    const long long oversize = 16 * 1024 * 1024 + 1;
    struct Case {
        const char* name;
        // Rows name just the fields they change; the others keep their defaults.
        Options options;
        // Runs the client against the server; checks what it saw.
        std::function<void(const ScriptedFtpServer&, const TemporaryFolder&)> check;
    };
    // Saves served.txt as "downloaded" in the local folder, so a check can read what arrived even
    // when curl failed.
    auto download = [](const ScriptedFtpServer& server, const TemporaryFolder& local,
                       std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--output", local.file("downloaded")});
        auto options = signIn(server);
        options.insert(options.end(), extra.begin(), extra.end());
        return curl(options, urlsOf(server).file(server, "served.txt"));
    };
    auto list = [](const ScriptedFtpServer& server, std::vector<std::string> extra = {}) {
        return curl(signIn(server), urlsOf(server).folder(server), extra);
    };
    // Builds a check for a failed run. The reply is captured by value because the returned lambda
    // outlives the parameter.
    auto refusedWith = [](const std::string& reply) {
        return [reply](const CommandResult& result) {
            EXPECT_NE(result.exitCode, 0);
            EXPECT_NE(result.errors.find("< " + reply), std::string::npos) << result.errors;
        };
    };
    const Case cases[] = {
        {"MLSD refused with 500",
         {.replies = {{"MLSD", "500 Unknown command.", 0}}},
         [&](const auto& server, const auto&) {
             refusedWith("500 Unknown command.")(list(server, {"--request", "MLSD"}));
         }},
        {"LIST refused with 502",
         {.replies = {{"list", "502 Not implemented.", 0}}},
         [&](const auto& server, const auto&) {
             // The option spells the command "list" while curl sends LIST, so the match must
             // ignore letter case.
             refusedWith("502 Not implemented.")(list(server));
         }},
        {"421 once, then served",
         {.replies = {{"RETR served.txt", "421 Service closing.", 1}}},
         [&](const auto& server, const auto& local) {
             refusedWith("421 Service closing.")(download(server, local));
             // The count of 1 is used up by the first download, so this one gets the file.
             CommandResult again = download(server, local);
             EXPECT_EQ(again.exitCode, 0) << again.errors;
             EXPECT_EQ(readTextFile(local.file("downloaded")), "0123456789");
         }},
        {"425, 450 and 451 replies",
         {.replies = {{"RETR served.txt", "425 No data connection.", 1},
                      {"RETR served.txt", "450 File busy.", 1},
                      {"RETR served.txt", "451 Local error.", 1}}},
         [&](const auto& server, const auto& local) {
             // Three replies to the same command, each good for one use, are given in the order
             // they are listed.
             refusedWith("425 No data connection.")(download(server, local));
             refusedWith("450 File busy.")(download(server, local));
             refusedWith("451 Local error.")(download(server, local));
         }},
        {"426 after 4 bytes",
         {.faults = {{"served.txt", Kind::abort, 4}}},
         [&](const auto& server, const auto& local) {
             // curl hangs up on the short transfer before reading the reply.
             CommandResult result = download(server, local);
             // curl knows the full size of 10 bytes and receives 4, so it reports a partial file.
             EXPECT_EQ(result.exitCode, 18) << result.errors; // CURLE_PARTIAL_FILE
             EXPECT_EQ(readTextFile(local.file("downloaded")), "0123");
             // Looked for in the server's log, since curl doesn't show a reply it never read.
             EXPECT_NE(server.log().find("> 426 "), std::string::npos);
         }},
        {"a file that grows while it is sent",
         {.faults = {{"served.txt", Kind::grow, 5}}},
         [&](const auto& server, const auto& local) {
             // curl stops at the size it was told before the transfer.
             CommandResult result = download(server, local);
             EXPECT_EQ(result.exitCode, 0) << result.errors;
             EXPECT_EQ(readTextFile(local.file("downloaded")), "0123456789");
             // The 10 original bytes plus 5 added ones, which is why the size asked for next is
             // 15.
             EXPECT_EQ(readTextFile(server.rootFile("served.txt")), "0123456789+++++");
             CommandResult size =
                 curl(signIn(server), urlsOf(server).file(server, "served.txt"), {"--head"});
             EXPECT_NE(size.output.find("Content-Length: 15"), std::string::npos) << size.output;
         }},
        {"a stall after 3 bytes",
         {.faults = {{"served.txt", Kind::stall, 3}}},
         [&](const auto& server, const auto& local) {
             // This limit comes after the 20 seconds curl() sets, and the later option wins, so
             // the stall costs one second.
             CommandResult result = download(server, local, {"--max-time", "1"});
             EXPECT_EQ(result.exitCode, 28) << result.errors; // CURLE_OPERATION_TIMEDOUT
             EXPECT_EQ(readTextFile(local.file("downloaded")), "012");
         }},
        {"names-only LIST",
         {.namesOnlyList = true},
         [&](const auto& server, const auto&) {
             // curl turns the CRLF of ASCII transfers into LF.
             EXPECT_EQ(list(server).output, "served.txt\n");
         }},
        {"dot-files hidden unless LIST is given -a",
         {.hideDotFiles = true},
         [&](const auto& server, const auto&) {
             writeTextFile(server.rootFile(".hidden"), "");
             EXPECT_EQ(list(server).output.find(".hidden"), std::string::npos);
             // --list-only sends NLST in place of LIST, and dot-files stay hidden there too.
             EXPECT_EQ(list(server, {"--list-only"}).output, "served.txt\n");
             const std::string all = list(server, {"--request", "LIST -a"}).output;
             // The space before and the line break after tie the match to a whole name at the end
             // of a line.
             EXPECT_NE(all.find(" .hidden\n"), std::string::npos) << all;
             EXPECT_NE(all.find(" served.txt\n"), std::string::npos) << all;
         }},
        {"a multi-line reply after a listing",
         {.listingReply = "226-Options: -l\n226 Output truncated to 1 matches"},
         [&](const auto& server, const auto&) {
             CommandResult result = list(server);
             EXPECT_EQ(result.exitCode, 0) << result.errors;
             EXPECT_NE(result.errors.find("< 226-Options: -l"), std::string::npos);
             EXPECT_NE(result.errors.find("< 226 Output truncated to 1 matches"),
                       std::string::npos);
         }},
        {"a fixed listing",
         {.listings = {{"LIST", "01-02-24  03:04PM       10 served.txt\r\n"}}},
         [&](const auto& server, const auto&) {
             EXPECT_EQ(list(server).output, "01-02-24  03:04PM       10 served.txt\n");
         }},
        {"an oversize listing",
         {.listingBytes = oversize},
         [&](const auto& server, const auto&) {
             CommandResult result = list(server, {"--request", "MLSD"});
             EXPECT_EQ(result.exitCode, 0) << result.errors;
             EXPECT_EQ(static_cast<long long>(result.output.size()), oversize);
             // rfind() from position 0 can match only at the start, so this tests the prefix
             // without searching 16 MiB.
             EXPECT_EQ(result.output.rfind("type=file;", 0), 0u);
         }},
        {"a 421 greeting",
         {.greeting = "421 Too many connections."},
         [&](const auto& server, const auto&) {
             // The refusal comes in place of a greeting, so curl fails before it can sign in.
             refusedWith("421 Too many connections.")(list(server));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer server(c.options);
        TemporaryFolder local;
        // The faults and sizes in the table count on these 10 bytes.
        writeTextFile(server.rootFile("served.txt"), "0123456789");
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        // Comparing the count before and after the check adds the server's log only to rows that
        // failed, not to later rows that passed.
        const int failuresBefore = result->total_part_count();
        c.check(server, local);
        if (result->total_part_count() != failuresBefore)
            ADD_FAILURE() << server.log();
    }
}

} // namespace
} // namespace tervalane::testing
