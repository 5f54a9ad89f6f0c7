/*
 * Tests the list of recently used servers, which SiteStore keeps as a single JSON record of kind
 * "recent" and id "list". Connections go in through rememberRecent, and the tests compare the
 * returned list, a fresh read and the stored bytes. Each test has its own folder and store, so it
 * starts with an empty list.
 */
#include "RawDatabase.h"
#include "StoreTesting.h"
#include "store/SiteStore.h"
#include "testing/TemporaryFolder.h"
#include "transport/Connection.h"

#include <functional>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

// Varies just the three values that a recent entry is made of; the rest is filler.
Connection connection(TransferProtocol mode, const std::string& host, std::int64_t port) {
    return Connection(mode, host, port, "someone", "secret", true, std::nullopt, false,
                      FTPFilenameEncoding::automatic);
}

// A label contains host, port and mode, so comparing labels checks all three as well as the order.
std::vector<std::string> labels(const std::vector<RecentEndpoint>& list) {
    std::vector<std::string> texts;
    for (const RecentEndpoint& endpoint : list)
        texts.push_back(endpoint.label());
    return texts;
}

TEST(RecentConnections, NewestFirstOncePerServerAtMostTwenty) {
    testing::TemporaryFolder folder;
    SiteStore store(folder.path());
    EXPECT_TRUE(store.recentConnections().empty());

    using Labels = std::vector<std::string>;
    // The steps build on one another: each expected list includes what the earlier steps left in
    // the store.
    const struct {
        TransferProtocol mode;
        std::string host;
        std::int64_t port;
        Labels expected;
    } steps[] = {
        {TransferProtocol::ftp, "files.lan", 21, {"files.lan:21 (FTP)"}},
        {TransferProtocol::explicitFTPS,
         "files.lan",
         21,
         {"files.lan:21 (FTP with TLS)", "files.lan:21 (FTP)"}},
        {TransferProtocol::ftp,
         "files.lan",
         2121,
         {"files.lan:2121 (FTP)", "files.lan:21 (FTP with TLS)", "files.lan:21 (FTP)"}},
        // The same server in other letter case moves up and takes the new text.
        {TransferProtocol::ftp,
         "Files.LAN",
         21,
         {"Files.LAN:21 (FTP)", "files.lan:2121 (FTP)", "files.lan:21 (FTP with TLS)"}},
    };
    for (const auto& step : steps) {
        // The returned list and the one read back must agree, so the result is what was really
        // stored.
        EXPECT_EQ(labels(store.rememberRecent(connection(step.mode, step.host, step.port))),
                  step.expected);
        EXPECT_EQ(labels(store.recentConnections()), step.expected);
    }

    // Three entries are already present, so twenty new ones would make 23. The three oldest drop
    // out, leaving host20 first and host1 last.
    for (int i = 1; i <= 20; ++i)
        store.rememberRecent(
            connection(TransferProtocol::implicitFTPS, "host" + std::to_string(i), 990));
    const std::vector<RecentEndpoint> list = store.recentConnections();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front().label(), "host20:990 (Implicit FTPS)");
    EXPECT_EQ(list.back().label(), "host1:990 (Implicit FTPS)");

    store.clearRecents();
    EXPECT_TRUE(store.recentConnections().empty());
    // Clearing leaves an empty list in the record; it does not delete the record.
    EXPECT_EQ(store.record("recent", "list"), bytesOf("[]"));
}

TEST(RecentConnections, StoredFormIdAndLabel) {
    const RecentEndpoint endpoint{TransferProtocol::sftp, "Files.LAN", 22};
    // The id lowers the host's case, which lets differently written names count as one server,
    // while the label keeps the text as typed.
    EXPECT_EQ(endpoint.id(), "SFTP|files.lan|22");
    EXPECT_EQ(endpoint.label(), "Files.LAN:22 (SFTP)");
    // Equality is stricter than the id: these two share an id but are not equal.
    EXPECT_NE(endpoint, (RecentEndpoint{TransferProtocol::sftp, "files.lan", 22}));

    testing::TemporaryFolder folder;
    SiteStore store(folder.path());
    // The IPv6 address is stored in brackets, and the stored form has neither the username nor the
    // secret.
    store.rememberRecent(connection(TransferProtocol::explicitFTPS, "fe80::1", 21));
    EXPECT_EQ(store.record("recent", "list"),
              bytesOf(R"([{"mode":"FTP with TLS","host":"[fe80::1]","port":21}])"));
}

TEST(RecentConnections, ADamagedListFailsUntilCleared) {
    testing::TemporaryFolder folder;
    SiteStore store(folder.path());
    std::string entries;
    // Writes h0 to h20, which is 21 entries and one over the limit; each is valid by itself, so
    // the length alone is at fault.
    for (int i = 0; i < 21; ++i)
        entries += std::string(i ? "," : "") + R"({"mode":"FTP","host":"h)" + std::to_string(i) +
                   R"(","port":21})";
    // Too long: invalidRecord; not a list of endpoints: the decoder's error.
    const struct {
        std::string payload;
        bool tooLong;
    } damaged[] = {
        {"[" + entries + "]", true},
        {R"([{"mode":"FTP","host":"h"}])", false},
        {R"({"mode":"FTP"})", false},
    };
    for (const auto& c : damaged) {
        // Planted through put, since rememberRecent would not produce such a list.
        store.put("recent", "list", bytesOf(c.payload));
        const auto read = [&] {
            store.recentConnections();
        };
        // Adding an entry has to read the old list first, so it fails on damage as well and does
        // not replace the list with a fresh one.
        const auto remember = [&] {
            store.rememberRecent(connection(TransferProtocol::ftp, "new", 21));
        };
        // The two lambdas have different types; std::function gives them a common one for the
        // loop.
        for (const auto& action : {std::function<void()>(read), std::function<void()>(remember)}) {
            try {
                action();
                // Reached only if the action did not throw.
                ADD_FAILURE() << "accepted " << c.payload;
            } catch (const StoreFailure& failure) {
                // The handler that runs tells the two kinds of damage apart, and the flag confirms
                // it was the right one.
                EXPECT_TRUE(c.tooLong) << c.payload;
                EXPECT_EQ(failure.kind(), StoreFailure::Case::invalidRecord);
            } catch (const std::exception&) {
                EXPECT_FALSE(c.tooLong) << c.payload;
            }
        }
        // Nothing was written over it.
        EXPECT_EQ(store.record("recent", "list"), bytesOf(c.payload));
    }
    // The last damaged payload is still stored, so clearing has to work on a list that cannot be
    // read.
    store.clearRecents();
    EXPECT_TRUE(store.recentConnections().empty());
}

} // namespace
} // namespace tervalane
