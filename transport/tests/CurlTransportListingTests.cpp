/*
 * Drives CurlTransport's listing against a scripted FTP server, to pin down how it falls back from
 * MLSD to LIST to NLST, what each entry then carries, and when a listing is refused. A test sets
 * the server's replies and listings in its options, starts the server from them and calls the
 * fixture's list helper, which connects over plain FTP. Failures are checked by the error case
 * thrown. The last test leaves listings aside and checks the timeouts, which are static and so
 * shared by whatever runs after it.
 */
#include "ErrorMatchers.h"
#include "TransportTestSupport.h"
#include "bridge/tvl_settings.h"
#include "testing/ChildProcess.h"
#include "testing/ScriptedFtpServer.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

using namespace transport_testing;
using testing::ScriptedFtpServer;
using testing::thrownCase;
using Case = TervalaneError::Case;

struct ListingFallbacks : ::testing::Test {
    // allowNamesOnly decides whether a bare list of names is accepted or ends as
    // unsupportedListing. requireModes asks for permission bits, which the MLSD lines scripted
    // below do not carry.
    std::vector<RemoteEntry> list(const ScriptedFtpServer& server, bool allowNamesOnly,
                                  bool requireModes = false) {
        const Connection site = ftpConnection(server, TransferProtocol::ftp, server.port());
        return transport.list(remote(server, ""), site, *token, allowNamesOnly, requireModes);
    }

    CurlTransport transport;
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
};

TEST_F(ListingFallbacks, AServerRefusingMLSDAndLISTGivesInspectedNames) {
    ScriptedFtpServer::Options options;
    // With both detailed commands refused, names are all that a listing can still give.
    options.replies = {{"MLSD", "500 Unknown command."}, {"LIST", "502 Not here."}};
    ScriptedFtpServer server(options);
    testing::writeTextFile(server.rootFile("data.bin"), "twelve bytes");
    std::filesystem::create_directory(server.rootFile("folder"));

    // Without consent the fallback must fail, not return entries that hold less than the caller
    // expects.
    EXPECT_EQ(thrownCase([&] { list(server, false); }), Case::unsupportedListing);

    const std::vector<RemoteEntry> entries = list(server, true);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name(), "data.bin");
    EXPECT_EQ(entries[0].kind(), EntryKind::file);
    // The text "twelve bytes" is 12 characters long. A names-only listing has no sizes, so this
    // one must come from inspecting the file.
    EXPECT_EQ(entries[0].size(), 12);
    EXPECT_TRUE(entries[0].modified().has_value());
    EXPECT_EQ(entries[0].namesOnly, true);
    EXPECT_EQ(entries[1].name(), "folder");
    EXPECT_EQ(entries[1].size(), std::nullopt) << "a folder has no size to inspect";
    EXPECT_EQ(entries[1].namesOnly, true);
}

TEST_F(ListingFallbacks, MissingModesComeFromLISTLinesThatAgree) {
    ScriptedFtpServer::Options options;
    // Each name tells how its MLSD line relates to its LIST line: sizes 5 and 5 agree, 7 and 9 do
    // not, a folder meets a regular file, and the last has no size to compare.
    options.listings["MLSD"] = "type=file;size=5; same.txt\r\n"
                               "type=file;size=7; other-size.txt\r\n"
                               "type=dir; kind-differs\r\n"
                               "type=file; no-size.txt\r\n";
    options.listings["LIST"] = "-rw-r--r-- 1 o g 5 Jan 1 2024 same.txt\r\n"
                               "-rw-r--r-- 1 o g 9 Jan 1 2024 other-size.txt\r\n"
                               "-rw-r--r-- 1 o g 3 Jan 1 2024 kind-differs\r\n"
                               "-rwxr-x--- 1 o g 4 Jan 1 2024 no-size.txt\r\n";
    ScriptedFtpServer server(options);

    EXPECT_FALSE(list(server, false)[0].mode.has_value()) << "modes only when asked for";
    const std::vector<RemoteEntry> entries = list(server, false, true);
    ASSERT_EQ(entries.size(), 4u);
    // A mode is taken only when kind and size do not contradict: rw-r--r-- gives 0644 here. The
    // next two entries stay in the list but get no mode.
    EXPECT_EQ(entries[0].mode, 0644);
    EXPECT_EQ(entries[1].mode, std::nullopt);
    EXPECT_EQ(entries[2].mode, std::nullopt);
    // A size missing from MLSD is not a disagreement, so rwxr-x--- is accepted as 0750.
    EXPECT_EQ(entries[3].mode, 0750);
}

TEST_F(ListingFallbacks, AListingOverItsLimitIsTooLarge) {
    ScriptedFtpServer::Options options;
    // One byte over 16 MiB, 16777217 bytes.
    options.listingBytes = 16 * 1024 * 1024 + 1;
    ScriptedFtpServer server(options);

    EXPECT_EQ(thrownCase([&] { list(server, true); }), Case::listingTooLarge);
}

TEST_F(ListingFallbacks, MLSDEntriesStayWhenTheListForModesFails) {
    const std::string mlsd = "type=file;size=5; same.txt\r\ntype=dir; folder\r\n";
    struct Failure {
        const char* what;
        std::vector<testing::ScriptedReply> replies;
        std::string list;
    };
    for (const Failure& failure : {
             // The first two rows refuse LIST by reply code; the third accepts it but sends text
             // that cannot be parsed.
             Failure{"refused", {{"LIST", "502 Not here."}}, ""},
             Failure{"denied", {{"LIST", "550 Permission denied."}}, ""},
             Failure{"unreadable", {}, "this is not a listing line\r\n"},
         }) {
        SCOPED_TRACE(failure.what);
        ScriptedFtpServer::Options options;
        options.replies = failure.replies;
        options.listings["MLSD"] = mlsd;
        if (!failure.list.empty())
            options.listings["LIST"] = failure.list;
        ScriptedFtpServer server(options);

        const std::vector<RemoteEntry> entries = list(server, true, true);
        ASSERT_EQ(entries.size(), 2u) << server.log();
        EXPECT_EQ(entries[0].name(), "same.txt");
        EXPECT_EQ(entries[0].size(), 5);
        EXPECT_EQ(entries[0].mode, std::nullopt);
        EXPECT_EQ(entries[1].kind(), EntryKind::directory);
        // An unset namesOnly shows that the entries are still the ones from MLSD and not from a
        // names-only fallback.
        EXPECT_EQ(entries[1].namesOnly, std::nullopt);
    }
}

TEST_F(ListingFallbacks, AListingTheServerSaysItTruncatedIsTooLarge) {
    struct Truncation {
        const char* listingCommand;
        std::vector<testing::ScriptedReply> replies;
        std::string finalReply;
    };
    // Refusing a command steers the transport to the next one: without MLSD it uses LIST, and
    // without both it uses NLST.
    const std::vector<testing::ScriptedReply> listOnly{{"MLSD", "500 Unknown command."}};
    const std::vector<testing::ScriptedReply> namesOnly{{"MLSD", "500 Unknown command."},
                                                        {"LIST", "502 Not here."}};
    for (const Truncation& test : {
             Truncation{"MLSD", {}, "226 Output truncated to 10000 matches"},
             Truncation{"LIST", listOnly,
                        "226-Options: -l\n226-Output truncated to 2000 matches\n"
                        "226 2000 matches total"},
             Truncation{"NLST", namesOnly, "226 Listing TRUNCATED."},
         }) {
        SCOPED_TRACE(test.listingCommand);
        ScriptedFtpServer::Options options;
        options.replies = test.replies;
        options.listingReply = test.finalReply;
        ScriptedFtpServer server(options);
        testing::writeTextFile(server.rootFile("one.txt"), "1");

        EXPECT_EQ(thrownCase([&] { list(server, true); }), Case::listingTooLarge) << server.log();
    }
}

TEST_F(ListingFallbacks, OnlyTheListingsOwnFinalReplyCanSayItWasTruncated) {
    struct Replies {
        std::string greeting, finalReply;
    };
    // The first row has a multi-line reply with no notice in it. The second has the word
    // "truncated" in the greeting, which must not condemn a complete listing.
    for (const Replies& test : {
             Replies{"220 Ready.", "226-Options: -l\n226 1 match total"},
             Replies{"220 Names over 255 bytes are truncated.", "226 Transfer complete."},
         }) {
        SCOPED_TRACE(test.greeting);
        ScriptedFtpServer::Options options;
        options.greeting = test.greeting;
        options.listingReply = test.finalReply;
        ScriptedFtpServer server(options);
        testing::writeTextFile(server.rootFile("one.txt"), "1");

        EXPECT_EQ(list(server, false).size(), 1u) << server.log();
    }
}

TEST(NetworkDefaults, AreClampedToTheirRanges) {
    struct Case {
        std::int64_t connect, stall;
        std::uint32_t storedConnect, storedStall;
    };
    // Each row gives two inputs and the two stored values. 5 rises to 15 and 500 drops to 120, 900
    // drops to 300 and 1 rises to 30, while 45 and 90 lie inside both ranges and stay.
    for (const Case test : {Case{5, 900, 15, 300}, Case{500, 1, 120, 30}, Case{45, 90, 45, 90}}) {
        CurlTransport::setNetworkDefaults(test.connect, test.stall, false);
        EXPECT_EQ(tvl_connect_timeout(), test.storedConnect);
        EXPECT_EQ(tvl_stall_timeout(), test.storedStall);
        EXPECT_EQ(tvl_keepalive_enabled(), 0u);
    }
    // The settings outlive this test, so the 45 and 90 of the last row are replaced before other
    // tests run.
    CurlTransport::setNetworkDefaults(30, 60, true);
}

} // namespace
} // namespace tervalane
