/*
 * Downloads files from real SFTP and FTP servers through SafeDownload::fetch and checks what ends
 * up in the local folder. The fixture starts the server named by the test parameter, and a test
 * writes a file into its root, lists it and fetches the listed entry. The fetch helper turns a
 * TervalaneError into its case and counts publications, so a test can compare the outcome, the
 * count and the folder's contents. Where something must happen in mid-transfer, a second thread
 * waits for the first received bytes and then acts.
 */
#include "platform/FileSystem.h"
#include "testing/ChildProcess.h"
#include "testing/PatternedBytes.h"
#include "testing/ServerConnection.h"
#include "testing/SmallDisk.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/SafeDownload.h"
#include "transport/tests/ErrorMatchers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace tervalane {
namespace {

using testing::nameOf;
using testing::patternedBytes;
using testing::Server;
namespace fs = std::filesystem;
using Case = TervalaneError::Case;
using testing::readTextFile;
using testing::thrownCase;
using testing::writeTextFile;

// Runs action on its own thread once the download has received its first
// bytes, so it lands in the middle of a rate-limited transfer.
class WhileReceiving {
public:
    // The token is held by reference and has to outlive this object; the action is moved into the
    // thread. If the transfer ends before any byte was received, the stop request ends the wait
    // and the action is skipped.
    WhileReceiving(const CancellationToken& token, std::function<void()> action)
        : thread_([&token, action = std::move(action)](std::stop_token stop) {
              while (!stop.stop_requested() && token.receivedBytes() <= 0)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              if (!stop.stop_requested())
                  action();
          }) {}

private:
    // Its destructor requests a stop and joins, so destroying the owner waits for an action that
    // is already running.
    std::jthread thread_;
};

// 256 KiB at 100 KiB/s: long enough to act in the middle, short enough to wait for.
constexpr std::size_t fileSize = 256 * 1024;
constexpr std::int64_t slowRate = 100 * 1024;

class SafeDownloadFetch : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        folder = platform::realPath(local.path());
        connection = &site.emplace(GetParam()).connection();
    }

    const testing::LoopbackServer& server() const { return site->server(); }
    RemotePath parent() const { return site->parent(); }

    RemoteEntry listed(const std::string& name) const {
        const auto entries = transport.list(parent(), *connection, *CancellationToken::make());
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const RemoteEntry& e) { return e.name() == name; });
        if (found == entries.end())
            throw std::runtime_error(name + " is not listed");
        return *found;
    }

    // Fetches entry with a token of the given rate, running mischief in the
    // middle of the transfer; the error case, or nothing on success.
    std::optional<Case> fetch(const RemoteEntry& entry, std::int64_t rate = 0,
                              const std::function<void(CancellationToken&)>& mischief = {}) {
        auto token = CancellationToken::make(rate);
        // Declared after the token so that it is destroyed first. The result is computed before
        // that, and the join then guarantees that the mischief is over when the caller inspects
        // the folder.
        std::optional<WhileReceiving> during;
        if (mischief)
            during.emplace(*token, [&] { mischief(*token); });
        return thrownCaseOrNothing([&] {
            SafeDownload::fetch(entry, parent(), folder, *connection, transport, *token,
                                [&](int, int) { ++publications; });
        });
    }
    // Lists the file right before fetching it. A test that changes the file between the two steps
    // calls listed itself and uses the overload above.
    std::optional<Case> fetch(const std::string& name, std::int64_t rate = 0,
                              const std::function<void(CancellationToken&)>& mischief = {}) {
        return fetch(listed(name), rate, mischief);
    }

    // Other exceptions pass through and fail the test, so a broken setup is not mistaken for a
    // refusal.
    template <typename Action> static std::optional<Case> thrownCaseOrNothing(Action&& action) {
        try {
            action();
        } catch (const TervalaneError& error) {
            return error.kind();
        }
        return std::nullopt;
    }

    // Hidden names are included, so a leftover partial shows up. The order is whatever the
    // directory gives, which is enough for comparisons with no name or a single one.
    std::vector<std::string> localNames() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.push_back(entry.path().filename());
        return found;
    }

    // Owns what `connection` points at, so it has to stay filled for as long as a test uses that
    // pointer.
    std::optional<testing::ServerConnection> site;
    const Connection* connection = nullptr;
    testing::TemporaryFolder local;
    std::string folder;
    CurlTransport transport;
    int publications = 0;
};

// The per-transfer rate cap slows only the SFTP downloads on loopback, so the
// tests that act in the middle of a transfer run on the SFTP servers.
class SafeDownloadDuringTransfer : public SafeDownloadFetch {};

TEST_P(SafeDownloadFetch, PublishesTheServerFileOnce) {
    const std::string served = patternedBytes(fileSize);
    writeTextFile(server().rootFile("served.bin"), served);
    EXPECT_EQ(fetch("served.bin"), std::nullopt) << server().log();
    EXPECT_EQ(publications, 1);
    EXPECT_EQ(localNames(), std::vector<std::string>{"served.bin"});
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 256 KiB.
    EXPECT_TRUE(readTextFile(folder + "/served.bin") == served);
}

// The appended 4 bytes make the file 262148 bytes long against the 262144 that were listed. The
// listing was right when the transfer began, so a look made after it is needed to catch this.
TEST_P(SafeDownloadDuringTransfer, AServerFileChangedDuringTheDownloadIsNotPublished) {
    writeTextFile(server().rootFile("growing.bin"), patternedBytes(fileSize));
    EXPECT_EQ(fetch("growing.bin", slowRate,
                    [&](CancellationToken&) {
                        std::ofstream(server().rootFile("growing.bin"), std::ios::app) << "more";
                    }),
              Case::changedSource);
    EXPECT_TRUE(localNames().empty());
    EXPECT_EQ(publications, 0);
}

// The token is cancelled from the other thread after bytes have arrived, so a partial has to be
// cleaned up as well as the error reported.
TEST_P(SafeDownloadDuringTransfer, ACancelledDownloadLeavesNothing) {
    writeTextFile(server().rootFile("large.bin"), patternedBytes(fileSize));
    EXPECT_EQ(fetch("large.bin", slowRate, [](CancellationToken& token) { token.cancel(); }),
              Case::cancelled);
    EXPECT_TRUE(localNames().empty());
}

// The name is free when the download starts and taken when it ends. A check at the start cannot
// see that; publishing itself must refuse to overwrite, and the other file keeps its contents.
TEST_P(SafeDownloadDuringTransfer, ADestinationCreatedMeanwhileIsKept) {
    writeTextFile(server().rootFile("wanted.bin"), patternedBytes(fileSize));
    const std::string theirs = "someone else's file";
    EXPECT_EQ(fetch("wanted.bin", slowRate,
                    [&](CancellationToken&) { writeTextFile(folder + "/wanted.bin", theirs); }),
              Case::destinationExists);
    EXPECT_EQ(localNames(), std::vector<std::string>{"wanted.bin"});
    EXPECT_EQ(readTextFile(folder + "/wanted.bin"), theirs);
}

// Relies on the small disk having less than 256 KiB free. The helper fetch returns just the case,
// so the download is called directly here to keep the whole error and its description.
TEST_P(SafeDownloadFetch, AFullDiskPublishesNothingAndSaysTheDiskIsFull) {
    writeTextFile(server().rootFile("large.bin"), patternedBytes(fileSize));
    const testing::SmallDisk disk;
    // Replaces the folder chosen in SetUp, so that localNames also looks at the small disk.
    folder = platform::realPath(disk.path());
    const RemoteEntry entry = listed("large.bin");
    auto token = CancellationToken::make();
    const std::optional<TervalaneError> error = testing::thrownError([&] {
        SafeDownload::fetch(entry, parent(), folder, *connection, transport, *token,
                            [&](int, int) { ++publications; });
    });
    // Fatal, because the lines below dereference the error.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), TervalaneError::localIO(ENOSPC).description());
    EXPECT_TRUE(error->description().starts_with("The disk is full"));
    EXPECT_EQ(publications, 0);
    EXPECT_TRUE(localNames().empty()) << "no partial is left behind";
}

// The entry records 9 bytes and the file has 21 when the fetch starts. The sizes differ, so the
// change shows even if both writes fall within the same second.
TEST_P(SafeDownloadFetch, AFileChangedSinceItsListingIsNotFetched) {
    writeTextFile(server().rootFile("listed.bin"), "as listed");
    const RemoteEntry entry = listed("listed.bin");
    std::ofstream(server().rootFile("listed.bin"), std::ios::app) << " and changed";
    EXPECT_EQ(fetch(entry), Case::changedSource);
    EXPECT_TRUE(localNames().empty());
}

TEST_P(SafeDownloadFetch, RefusesALinkedFolderAndOurOwnTemporaryNames) {
    writeTextFile(server().rootFile("served.bin"), "data");
    writeTextFile(server().rootFile(".tervalane-partial-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"),
                  "data");
    fs::create_directory(folder + "/real");
    fs::create_directory_symlink(folder + "/real", folder + "/link");
    // Kept because `folder` is pointed at the link and then at the real directory, and both paths
    // are built from the original.
    const std::string real = folder;
    folder = real + "/link";
    EXPECT_EQ(fetch("served.bin"), Case::invalidStage);
    // A real directory this time, so that the reserved name is the one reason left to refuse. The
    // file exists on the server under that name because listed would otherwise throw first.
    folder = real + "/real";
    EXPECT_EQ(fetch(".tervalane-partial-0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"), Case::unsafeName);
    // The link leads here too, so one look covers both attempts.
    EXPECT_TRUE(fs::is_empty(real + "/real"));
}

// proftpd's MLSD marks links with a type read as unknown, so links are
// listed as links on the SFTP servers only.
class SafeDownloadOfLinks : public SafeDownloadFetch {};

// The link points at an existing regular file in the same folder, so the refusal is about its
// being a link and not about a missing target.
TEST_P(SafeDownloadOfLinks, RefusesALinkAsALink) {
    writeTextFile(server().rootFile("served.bin"), "data");
    fs::create_symlink("served.bin", server().rootFile("latest"));
    const RemoteEntry link = listed("latest");
    EXPECT_EQ(link.kind(), EntryKind::symbolicLink);
    EXPECT_EQ(fetch(link), Case::symbolicLink);
    EXPECT_TRUE(localNames().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, SafeDownloadFetch,
                         ::testing::Values(Server::openSsh, Server::proftpdSftp,
                                           Server::proftpdFtpWithTls),
                         nameOf);
// GoogleTest binds a parameter list to the suite name used in TEST_P. The empty derived fixtures
// give their tests this shorter list without repeating the setup.
INSTANTIATE_TEST_SUITE_P(SftpServers, SafeDownloadDuringTransfer,
                         ::testing::Values(Server::openSsh, Server::proftpdSftp), nameOf);
INSTANTIATE_TEST_SUITE_P(SftpServers, SafeDownloadOfLinks,
                         ::testing::Values(Server::openSsh, Server::proftpdSftp), nameOf);

} // namespace
} // namespace tervalane
