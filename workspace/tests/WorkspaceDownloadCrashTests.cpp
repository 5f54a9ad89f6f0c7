/*
 * A separate process runs the download and is killed partway; a workspace opened on the same
 * folder then has to deal with what is left. The fixture first stores a site, its host key, a
 * record and a running queue entry, and closes the workspace so that the runner can take it over.
 * The test runs once with resuming at launch and once without, and compares the partial file's
 * size at the kill with the point the next run continues from.
 */
#include "platform/FileSystem.h"
#include "store/tests/SiteTesting.h"
#include "testing/ChildProcess.h"
#include "testing/PatternedBytes.h"
#include "testing/ProftpdServer.h"
#include "transport/SSHHostKey.h"
#include "workspace/tests/PlannedDownloads.h"

#include <csignal>
#include <filesystem>
#include <optional>

// A process running a download is killed midway; the next run of the
// application finishes it from what it had proven, or leaves it paused.

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Row = DownloadJob::State;

// At 128 KiB/s these bytes take about 7.6 seconds (1,000,000 / 131,072), which leaves time to kill
// the process in between.
constexpr std::int64_t size = 1'000'000;

// The partial file in folder, if there is one.
std::optional<fs::path> partialIn(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".tervalane-partial-"))
            return entry.path();
    return std::nullopt;
}

// The shorter prefix covers partial files and any other working file named in the same way, so a
// finished download has to leave nothing but itself.
bool leftovers(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".tervalane-"))
            return true;
    return false;
}

// SFTP with a saved password in the test session's keyring, 128 KiB/s.
class DownloadCrash : public testing::PlannedDownloadTest,
                      public ::testing::WithParamInterface<bool> {
protected:
    // The settings are stored before any workspace opens. Resuming at launch has to be on here, as
    // it is what makes the runner start the download.
    DownloadCrash() {
        plant("BandwidthKiB", std::int64_t(128));
        plant("ResumeTransfersOnLaunch", true);
        testing::writeTextFile(server.rootFile("large.bin"), bytes);
    }

    // A download started from a session of the saved site and left running.
    TransferRecord startedFromSite() {
        // Leaves the store as a session would that had its download running: site with password,
        // host key, record, and a queue entry bound to the site.
        open();
        const std::string password = server.account().password;
        const std::string pin = server.sftpHostKey().fingerprint;
        SavedSite site = testing::sftpSite();
        site.host = server.host;
        site.port = server.sftpPort();
        site.username = server.account().user;
        site.sshFingerprint = pin;
        store().saveConnectedSite(site, std::nullopt, password);
        // The fingerprint is remembered for the site's host besides being part of the site.
        store().rememberSSHKey(SSHHostKey(pin), *site.sshHost());
        const Connection connection(TransferProtocol::sftp, server.host, server.sftpPort(),
                                    server.account().user, password, false, SSHCredentials(pin),
                                    false, FTPFilenameEncoding::automatic);
        const RemotePath parent = RemotePath::absolute(server.remotePath(""));
        const auto entries = CurlTransport().list(parent, connection, *CancellationToken::make());
        const auto entry = std::ranges::find_if(
            entries, [](const RemoteEntry& listed) { return listed.name() == "large.bin"; });
        EXPECT_NE(entry, entries.end());
        TransferRecord record = downloadRecord::capture(*entry, parent, connection, downloads(),
                                                        *CancellationToken::make());
        store().saveTransfer(record);
        store().admitQueueTransfer(testing::downloadKey(record.id), connection,
                                   store().queueBinding(site, connection, password), true, false);
        // Both are let go before the runner opens the same workspace folder in its own process.
        root.reset();
        queueStore.reset();
        return record;
    }

    // Runs the application on the workspace and kills it once its partial
    // holds about 40 % of the file; the partial's size then.
    std::int64_t killedMidway() {
        // Held in an optional so that the process object can be ended at a chosen point, before
        // the partial is measured.
        std::optional<testing::ChildProcess> child(
            std::in_place, std::vector<std::string>{DOWNLOAD_RUNNER, folder.file("workspace")},
            folder.file("runner.log"));
        const bool reached = driver.runUntil(
            [&] {
                // Looked up again at each turn, since the file does not exist at first. The
                // threshold is 1,000,000 * 2 / 5 = 400,000 bytes.
                const std::optional<fs::path> partial = partialIn(downloads());
                return partial && std::int64_t(fs::file_size(*partial)) >= size * 2 / 5;
            },
            std::chrono::seconds(60));
        ::kill(child->pid(), SIGKILL);
        // SIGKILL cannot be handled, so the process gets no chance to tidy up or save. It must be
        // gone before its file is measured.
        EXPECT_TRUE(driver.runUntil([&] { return !child->running(); }));
        child.reset();
        EXPECT_TRUE(reached) << testing::readTextFile(folder.file("runner.log"));
        // Measured anew after the end, because the file may have grown between the last look and
        // the kill.
        const std::optional<fs::path> partial = partialIn(downloads());
        return partial ? std::int64_t(fs::file_size(*partial)) : 0;
    }

    testing::ProftpdServer server;
    const std::string bytes = testing::patternedBytes(size, 12);
};

TEST_P(DownloadCrash, TheNextRunFinishesFromTheProvenPrefixOrLeavesItPaused) {
    const TransferRecord record = startedFromSite();
    const std::int64_t prefix = killedMidway();
    // The partial must be neither empty nor whole; otherwise there would be nothing to continue,
    // or nothing left to fetch.
    ASSERT_GT(prefix, 0);
    ASSERT_LT(prefix, size);

    const bool resume = GetParam();
    plant("ResumeTransfersOnLaunch", resume);
    open();
    // -1 means that no sample was taken, which differs from 0, a run that began again from the
    // start.
    std::int64_t resumedAt = -1;
    QObject::connect(root.get(), &WorkspaceModel::changed, root.get(), [&] {
        // The received bytes include what was there before, the downloaded ones are this run's.
        // Their difference is where the run began: 450,000 received with 50,000 downloaded gives
        // 400,000. Nothing is sampled until the run's first bytes have come in.
        auto worker = root->workers().find(record.id);
        if (worker != root->workers().end() && worker->second.token->downloadedBytes() > 0)
            resumedAt = std::max(resumedAt, worker->second.token->receivedBytes() -
                                                worker->second.token->downloadedBytes());
    });
    // Restoring may start the download at once, so the observer is connected first.
    restore();
    if (!resume) {
        // Whatever restoring has set off gets to run here, so a download started against the
        // setting would show in the checks below.
        driver.drain();
        EXPECT_EQ(job(record.id)->state, Row::paused);
        EXPECT_TRUE(root->workers().empty());
        // Left paused, the partial keeps its length and can still be continued later.
        EXPECT_EQ(std::int64_t(fs::file_size(*partialIn(downloads()))), prefix);
        return;
    }
    ASSERT_TRUE(driver.runUntil([&] { return testing::ended(*root, record.id, Row::completed); },
                                std::chrono::seconds(60)));
    EXPECT_EQ(downloaded(record), bytes);
    EXPECT_FALSE(leftovers(downloads()));
    // Sampled while it ran: the run went on from the partial's end.
    EXPECT_EQ(resumedAt, prefix);
}

// Both values of the setting are run, and the test names end in On or Off instead of a number.
INSTANTIATE_TEST_SUITE_P(ResumeTransfersOnLaunch, DownloadCrash, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "On" : "Off";
                         });

} // namespace
} // namespace tervalane
