/*
 * Downloads a real file from an OpenSSH test server through the scheduler, with its default run in
 * place of a held one. The transfer is slowed by its token so that a test can catch it half way,
 * while the sampling clock is moved by hand. Each test calls start(), waits for sampled progress,
 * and then lets the run end or cancels it and looks at the local folder.
 */
#include "platform/FileSystem.h"
#include "testing/ChildProcess.h"
#include "testing/MainThreadDriver.h"
#include "testing/ManualTimerSource.h"
#include "testing/PatternedBytes.h"
#include "testing/ServerConnection.h"
#include "testing/TemporaryFolder.h"
#include "transfer/FinderDownloadScheduler.h"
#include "transport/CurlTransport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace tervalane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using State = FinderDownload::State;

// 256 KiB at 100 KiB/s over SFTP: a few seconds to sample and to stop in.
constexpr std::size_t fileSize = 256 * 1024;
// At this rate the file takes about 2.6 seconds (256 / 100).
constexpr std::int64_t slowRate = 100 * 1024;

class FinderDownloadOnServer : public ::testing::Test {
protected:
    FinderDownloadOnServer() {
        // The file has to be on the server before start() lists the folder.
        testing::writeTextFile(site.server().rootFile("served.bin"), served);
        QObject::connect(
            &scheduler, &FinderDownloadScheduler::finished,
            [this](const Connection&, State state, std::exception_ptr) { ended = state; });
    }

    // Takes the entry from a real listing, so its size and kind are what the server reports. The
    // token made for the launch carries the rate limit.
    std::shared_ptr<FinderDownloadRequest> start() {
        const auto entries =
            CurlTransport().list(site.parent(), site.connection(), *CancellationToken::make());
        const auto item = std::find_if(entries.begin(), entries.end(), [](const RemoteEntry& e) {
            return e.name() == "served.bin";
        });
        auto request = std::make_shared<FinderDownloadRequest>(
            Uuid::random(), *item, site.parent(), destination, site.connection(),
            [this](std::exception_ptr error) { completed = error == nullptr; });
        scheduler.enqueue(request);
        EXPECT_TRUE(scheduler.launchNext([](const Connection&) { return true; },
                                         [] { return CancellationToken::make(slowRate); }));
        return request;
    }

    // Each test starts a single request, so the first row is the one meant; there is none before
    // start().
    const FinderDownload& row() const { return scheduler.rows().front(); }

    // Moves time on a sampling period at a time until the row shows progress.
    void awaitSampledProgress() {
        // Moving the manual clock triggers sampling but brings no bytes. Those arrive in real
        // time, so both are repeated until a sample has seen some.
        ASSERT_TRUE(driver.runUntil([&] {
            timers.advance(250ms);
            return row().received > 0 && row().bytesPerSecond > 0;
        }));
    }

    testing::ServerConnection site{testing::Server::openSsh};
    testing::TemporaryFolder local;
    // Resolved to its real path, so that comparisons with the row do not depend on symbolic links
    // in the temporary folder's path.
    const std::string destination = platform::realPath(local.path()) + "/Dropped.bin";
    const std::string served = testing::patternedBytes(fileSize);
    testing::MainThreadDriver driver;
    testing::ManualTimerSource timers;
    FinderDownloadScheduler scheduler{timers};
    std::optional<State> ended;
    std::optional<bool> completed;
};

TEST_F(FinderDownloadOnServer, ARunIsSampledAndWritesTheItemAtThePromisedPlace) {
    start();
    awaitSampledProgress();
    // Bytes have already arrived by now, yet the promised path must stay empty until the item is
    // complete.
    EXPECT_FALSE(fs::exists(destination));
    ASSERT_TRUE(driver.runUntil([&] { return ended.has_value(); }, 60s)) << site.server().log();
    EXPECT_EQ(ended, State::completed) << row().detail;
    EXPECT_EQ(completed, true);
    EXPECT_EQ(row().received, static_cast<std::int64_t>(fileSize));
    EXPECT_EQ(row().destination, destination);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 256 KiB of data.
    EXPECT_TRUE(testing::readTextFile(destination) == served);
}

TEST_F(FinderDownloadOnServer, StoppingARunLeavesNothingAtThePromisedPlace) {
    const auto request = start();
    awaitSampledProgress();
    // Stopped only after progress was seen, so there is partial data to clean up.
    scheduler.cancel(request->id(), FinderDownloadReason::sleeping);
    ASSERT_TRUE(driver.runUntil([&] { return ended.has_value(); }, 60s));
    EXPECT_EQ(ended, State::cancelled);
    EXPECT_TRUE(row().detail.starts_with("The computer went to sleep.\n\n")) << row().detail;
    // Tells a completion with an error (false) from one that was never called (no value).
    EXPECT_EQ(completed, false);
    // The whole folder is checked, so a partial file left under another name would fail the test
    // too.
    EXPECT_TRUE(fs::is_empty(local.path()));
}

} // namespace
} // namespace tervalane
