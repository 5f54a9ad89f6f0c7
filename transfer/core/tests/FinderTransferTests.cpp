/*
 * Runs FinderTransfer::write against real servers and checks what the local folder holds
 * afterwards: the whole item under its destination name, or nothing new after a failure. Tests put
 * files straight on the server's disk, list them to get a RemoteEntry and pass that to the
 * fixture's write, which returns the error instead of throwing it. The fixture's token and
 * progress are shared by the writes of a test. A derived fixture caps the rate, so that a helper
 * thread can look at the folder, change the source or cancel while bytes are arriving.
 */
#include "platform/FileSystem.h"
#include "testing/ChildProcess.h"
#include "testing/PatternedBytes.h"
#include "testing/ServerConnection.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/FinderTransfer.h"
#include "transport/tests/ErrorMatchers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <thread>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using testing::nameOf;
using testing::patternedBytes;
using testing::readTextFile;
using testing::Server;
using testing::thrownError;
using testing::writeTextFile;
using Case = TervalaneError::Case;

// 256 KiB at 100 KiB/s: long enough to act in the middle of a download.
constexpr std::size_t largeSize = 256 * 1024;
constexpr std::int64_t slowRate = 100 * 1024;

// Runs action on its own thread once the write has received its first bytes.
class WhileReceiving {
public:
    // The token is held by reference and must outlive this object. The action runs on the helper
    // thread, at most once.
    WhileReceiving(const CancellationToken& token, std::function<void()> action)
        : thread_([&token, action = std::move(action)](std::stop_token stop) {
              // Polls every 5 ms. At the capped rate the large file takes about 2.5 seconds, so
              // the action starts well before its end.
              while (!stop.stop_requested() && token.receivedBytes() <= 0)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              // A stop can also end the loop before a byte has arrived; the action is then
              // skipped.
              if (!stop.stop_requested())
                  action();
          }) {}

private:
    // Its destructor requests a stop and joins. Leaving the scope therefore ends a wait that would
    // not finish by itself, and a started action is complete before the test reads its results.
    std::jthread thread_;
};

// Relative path to contents, "/" for a folder.
std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        // Folders get an entry of their own, so a missing empty folder shows up when two trees are
        // compared.
        tree[relative] = entry.is_directory() ? "/" : readTextFile(entry.path().string());
    }
    return tree;
}

class FinderTransferWrite : public ::testing::TestWithParam<Server> {
protected:
    // The local path is resolved because write refuses a folder reached through a link, and the
    // path of a temporary folder may contain one.
    void SetUp() override {
        folder = platform::realPath(local.path());
        connection = &site.emplace(GetParam()).connection();
    }

    const testing::LoopbackServer& server() const { return site->server(); }

    // Returns the item as the server reports it now, so a test can keep the entry and then change
    // the file behind it. The listing has its own token and leaves the byte counts of the
    // fixture's token alone.
    RemoteEntry listed(const std::string& name) const {
        const auto entries =
            CurlTransport().list(site->parent(), *connection, *CancellationToken::make());
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const RemoteEntry& e) { return e.name() == name; });
        if (found == entries.end())
            throw std::runtime_error(name + " is not listed");
        return *found;
    }

    // Writes the server item to the local folder under destination; its error.
    std::optional<TervalaneError> write(const RemoteEntry& item, const std::string& destination,
                                        std::size_t limit = FinderTransfer::maximumItems) {
        return thrownError([&] {
            FinderTransfer::write(item, site->parent(), folder + "/" + destination, *connection,
                                  *token, &progress, limit);
        });
    }

    // Hidden names are included, so a working folder left behind by write is noticed. Sorting is
    // needed because directory iteration has no fixed order.
    std::vector<std::string> localNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    void serveTree() const {
        fs::create_directories(server().rootFile("tree/sub/empty"));
        writeTextFile(server().rootFile("tree/a.txt"), "alpha");
        writeTextFile(server().rootFile("tree/sub/b.bin"), patternedBytes(100 * 1024));
    }

    std::optional<testing::ServerConnection> site;
    // Points into site, so it is usable after SetUp and for as long as site keeps that server
    // connection.
    const Connection* connection = nullptr;
    testing::TemporaryFolder local;
    std::string folder;
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
    FinderDownloadProgress progress;
};

// The rate cap slows only SFTP on loopback, so acting in the middle of a
// download runs there.
class FinderTransferDuringDownload : public FinderTransferWrite {
protected:
    // The base set-up has to come first, because server() needs the site. The capped token
    // replaces the default one before a test starts to write.
    void SetUp() override {
        FinderTransferWrite::SetUp();
        token = CancellationToken::make(slowRate);
        fs::create_directories(server().rootFile("tree"));
        writeTextFile(server().rootFile("tree/a.txt"), "alpha");
        writeTextFile(server().rootFile("tree/large.bin"), patternedBytes(largeSize));
    }
};

TEST_P(FinderTransferWrite, ATreeArrivesWholeUnderTheDestinationName) {
    serveTree();
    EXPECT_EQ(write(listed("tree"), "Copied tree"), std::nullopt) << server().log();
    EXPECT_EQ(localNames(), std::vector<std::string>{"Copied tree"});
    EXPECT_EQ(treeOf(folder + "/Copied tree"), treeOf(server().rootFile("tree")));
    // "alpha" has 5 bytes and b.bin 102400, together 102405; folders add nothing.
    EXPECT_EQ(progress.sample(*token).received, 100 * 1024 + 5);
}

TEST_P(FinderTransferWrite, ASymbolicLinkInTheTreeLeavesNothing) {
    serveTree();
    // The link leads to tree/a.txt, which exists, so it is refused for being a link and not for a
    // missing target.
    fs::create_symlink("../a.txt", server().rootFile("tree/sub/link"));
    const auto error = write(listed("tree"), "tree");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Case::unsafeName) << error->description();
    EXPECT_TRUE(localNames().empty());
}

TEST_P(FinderTransferWrite, AFileRenamedOnTheServerFailsBeforeAnythingIsDownloaded) {
    writeTextFile(server().rootFile("dragged.txt"), "dragged");
    // The entry is taken before the rename and so describes a name that is gone when write starts.
    // The zero byte count at the end shows that the check comes before the download.
    const RemoteEntry item = listed("dragged.txt");
    fs::rename(server().rootFile("dragged.txt"), server().rootFile("renamed.txt"));
    const auto error = write(item, "dragged.txt");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Case::changedSource);
    EXPECT_TRUE(localNames().empty());
    EXPECT_EQ(token->downloadedBytes(), 0);
}

TEST_P(FinderTransferWrite, ATakenDestinationIsKeptAndTheHiddenFolderGoes) {
    serveTree();
    writeTextFile(folder + "/tree", "someone else's");
    EXPECT_EQ(write(listed("tree"), "tree"), TervalaneError::localIO(EEXIST));
    // A single name here also proves that no hidden working folder remains beside the kept file.
    EXPECT_EQ(localNames(), std::vector<std::string>{"tree"});
    EXPECT_EQ(readTextFile(folder + "/tree"), "someone else's");
}

TEST_P(FinderTransferWrite, AFolderReachedThroughALinkIsRefused) {
    writeTextFile(server().rootFile("file.txt"), "x");
    fs::create_directory(folder + "/real");
    fs::create_directory_symlink(folder + "/real", folder + "/link");
    const auto error = write(listed("file.txt"), "link/file.txt");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Case::invalidStage);
    EXPECT_TRUE(fs::is_empty(folder + "/real"));
}

TEST_P(FinderTransferWrite, TheItemLimitCountsTheItemAndEverythingInIt) {
    fs::create_directories(server().rootFile("four"));
    for (const char* name : {"1", "2", "3"})
        writeTextFile(server().rootFile(std::string("four/") + name), name);
    // The folder counts as one item and its files as three, so a limit of 3 fails and 4 is just
    // enough. The failing case must come first, as the successful one leaves "four" in the local
    // folder.
    const struct {
        std::size_t limit;
        std::optional<Case> outcome;
    } cases[] = {{3, Case::listingTooLarge}, {4, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const auto error = write(listed("four"), "four", c.limit);
        EXPECT_EQ(error ? std::optional(error->kind()) : std::nullopt, c.outcome);
        EXPECT_EQ(localNames(),
                  c.outcome ? std::vector<std::string>{} : std::vector<std::string>{"four"});
    }
}

TEST_P(FinderTransferDuringDownload, NothingIsAtTheDestinationBeforeThePublication) {
    std::optional<std::vector<std::string>> during;
    {
        // The inner block ends before "during" is read, so the helper thread has been joined and
        // no longer writes to it.
        WhileReceiving watch(*token, [&] { during = localNames(); });
        EXPECT_EQ(write(listed("tree"), "tree"), std::nullopt) << server().log();
    }
    ASSERT_TRUE(during);
    // Exactly one name is expected in mid-download, the hidden folder; "tree" itself must not be
    // there yet.
    ASSERT_EQ(during->size(), 1u);
    EXPECT_TRUE(during->front().starts_with(".tervalane-promise-")) << during->front();
    EXPECT_EQ(localNames(), std::vector<std::string>{"tree"});
    EXPECT_EQ(treeOf(folder + "/tree"), treeOf(server().rootFile("tree")));
}

TEST_P(FinderTransferDuringDownload, AFileAddedToAFolderDuringItsCopyIsAChange) {
    std::optional<TervalaneError> error;
    {
        // Once the first bytes are in, the source changes. The write has to end in changedSource
        // and must not publish a tree with or without the new file.
        WhileReceiving add(*token, [&] { writeTextFile(server().rootFile("tree/new.txt"), "n"); });
        error = write(listed("tree"), "tree");
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Case::changedSource);
    EXPECT_TRUE(localNames().empty());
}

TEST_P(FinderTransferDuringDownload, StoppingDuringATreeIsCancelledAndLeavesNothing) {
    std::optional<TervalaneError> error;
    {
        // The token is used by two threads here: the helper cancels it while the test thread is
        // still inside write.
        WhileReceiving stop(*token, [&] { token->cancel(); });
        error = write(listed("tree"), "tree");
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Case::cancelled);
    EXPECT_TRUE(localNames().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, FinderTransferWrite,
                         ::testing::Values(Server::openSsh, Server::proftpdFtpWithTls), nameOf);
// A derived fixture is a suite of its own for GoogleTest and needs its own instantiation; without
// one its tests would not run.
INSTANTIATE_TEST_SUITE_P(SftpServers, FinderTransferDuringDownload,
                         ::testing::Values(Server::openSsh), nameOf);

// Adds nothing to the base fixture, but as a separate suite it can be run on a single server.
class FinderTransferDepth : public FinderTransferWrite {};

// The item "deep" itself is level 0, and the loop appends one "/d" for each permitted level. That
// depth must pass, and one folder more must fail.
TEST_P(FinderTransferDepth, FoldersGoDownAHundredAndTwentyEightLevelsBelowTheItem) {
    std::string deepest = "deep";
    for (int level = 1; level <= FinderTransfer::maximumDepth; ++level)
        deepest += "/d";
    fs::create_directories(server().rootFile(deepest));
    EXPECT_EQ(write(listed("deep"), "deep"), std::nullopt);
    EXPECT_TRUE(fs::is_directory(folder + "/" + deepest));

    fs::create_directory(server().rootFile(deepest + "/d"));
    // Uses a new destination name, because "deep" is taken by the first copy and would cause a
    // different error.
    const auto error = write(listed("deep"), "deeper");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Case::listingTooLarge);
    EXPECT_EQ(localNames(), std::vector<std::string>{"deep"});
}

INSTANTIATE_TEST_SUITE_P(Sftp, FinderTransferDepth, ::testing::Values(Server::openSsh), nameOf);

} // namespace
} // namespace tervalane
