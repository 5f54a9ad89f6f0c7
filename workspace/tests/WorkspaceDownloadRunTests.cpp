/*
 * Drives whole downloads through the workspace model against live local servers and checks that
 * the queue row, the stored record and the retry state agree on how each run ended. A test puts a
 * file on the server, plans it, calls pump() and turns the main loop until the row reaches the
 * expected state. The FTP fixtures fail a RETR on demand and, with manual timers, let countdowns
 * pass without waiting; the SSH fixture slows transfers so that a test can act midway. Holding the
 * store's thread lets a test decide what happens before a run's end is saved.
 */
#include "store/StoreFailure.h"
#include "testing/ManualTimerSource.h"
#include "testing/PatternedBytes.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/ServerConnection.h"
#include "testing/WorkerGate.h"
#include "workspace/tests/PlannedDownloads.h"

#include <QThreadPool>
#include <algorithm>
#include <filesystem>
#include <optional>

// How one download run ends: retried after a countdown, stopped, in conflict
// with a local file, or unsaved when the store refuses its end.

namespace tervalane {
namespace {

using Row = DownloadJob::State;
using Record = TransferRecord::State;

// Compared as a whole with both the stored detail and the row's detail, so a change to the model's
// wording has to be made here too.
constexpr const char* pausedDetail = "Paused. The saved prefix will be checked before resuming.";
constexpr const char* finalUnsaved =
    "The transfer stopped, but its final state could not be saved. "
    "The queue is paused. Review the transfer before resuming.";

// Downloads from the scripted FTP server, on the workspace's own timers.
class ScriptedDownloads : public testing::PlannedDownloadTest {
protected:
    ScriptedDownloads() {
        open(timers);
        restore();
    }
    // Has to come before ftp() and served(), which read the optional server without checking it.
    // The scripted replies are fixed at this point.
    void serve(const testing::ScriptedFtpServer::Options& options) { server.emplace(options); }
    Connection ftp() const {
        return Connection(TransferProtocol::ftp, server->host, server->port(),
                          server->account().user, server->account().password, true, std::nullopt,
                          false, FTPFilenameEncoding::automatic);
    }
    // The file is written under the server's root before the download is planned, so a later
    // pump() finds something to fetch. Tests use the returned record's id to look up both row and
    // stored record.
    TransferRecord served(const std::string& name, const std::string& bytes) {
        testing::writeTextFile(server->rootFile(name), bytes);
        return planned(ftp(), RemotePath::root(), name);
    }
    bool ended(const Uuid& id, Row state) { return testing::ended(*root, id, state); }

    testing::ManualTimerSource timers;
    std::optional<testing::ScriptedFtpServer> server;
};

// The server aborts the first transfer with 426 (libcurl reports a data
// connection cut after some bytes as a size mismatch, code 18, which is no
// transient failure and is never retried).
constexpr const char* aborted = "426 Connection closed; transfer aborted.";

// The first RETR is aborted and the next one succeeds, so a single run passes through failure,
// countdown and completion.
TEST_F(ScriptedDownloads, AnAbortedTransferWaitsForItsCountdownThenFinishes) {
    serve({.replies = {{"RETR", aborted, 1}}});
    const std::string bytes = testing::patternedBytes(90'000, 3);
    const TransferRecord record = served("big.bin", bytes);

    root->pump();
    ASSERT_TRUE(
        driver.runUntil([&] { return ended(record.id, Row::queued); }, std::chrono::seconds(30)))
        << int(job(record.id)->state) << " " << job(record.id)->record.detail;
    // The store holds only the failure's text. The row shows the same text behind a countdown
    // prefix, which is why the expected row detail is built from the saved one.
    const std::string saved = store().savedTransfer(record.id)->detail;
    EXPECT_NE(saved.find("server reply 426"), std::string::npos) << saved;
    EXPECT_EQ(job(record.id)->record.detail, "Retry in 2 seconds. " + saved);
    // Admitted again: queued in the store, with the failure's own text.
    EXPECT_EQ(store().savedTransfer(record.id)->state, Record::queued);
    EXPECT_EQ(root->events().back().action, ConnectionEvent::Action::retry);

    // Stops one millisecond short of the 2 second countdown: 1999 ms must start nothing, and the 1
    // ms added below makes 2000 and releases the retry. Draining first gives a retry that started
    // too early the chance to show itself.
    timers.advance(std::chrono::milliseconds(1999));
    driver.drain();
    EXPECT_EQ(job(record.id)->state, Row::queued);
    EXPECT_TRUE(root->workers().empty());
    timers.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(driver.runUntil([&] { return ended(record.id, Row::completed); },
                                std::chrono::seconds(30)));
    EXPECT_EQ(downloaded(record), bytes);
    EXPECT_EQ(store().savedTransfer(record.id)->state, Record::completed);
    // A completed download leaves no count behind, so the earlier failure doesn't use up attempts
    // of a later run.
    EXPECT_EQ(root->retryAttempts(record.id), 0);
}

TEST_F(ScriptedDownloads, WithoutRetriesAnAbortedTransferNeedsReviewAtOnce) {
    serve({.replies = {{"RETR", aborted, 1}}});
    // With no retries allowed, the same 426 ends in failed instead of queued. There is no
    // countdown, so the row's detail equals the stored one without a prefix.
    root->setRetryMaximum(0);
    const TransferRecord record = served("big.bin", testing::patternedBytes(30'000, 4));

    root->pump();
    ASSERT_TRUE(
        driver.runUntil([&] { return ended(record.id, Row::failed); }, std::chrono::seconds(30)));
    EXPECT_FALSE(root->retryArmed(record.id));
    EXPECT_EQ(job(record.id)->record.detail, store().savedTransfer(record.id)->detail);
    EXPECT_NE(job(record.id)->record.detail.find("server reply 426"), std::string::npos);
}

TEST_F(ScriptedDownloads, AHostThatAnswered421GetsOneSlotWhateverTheLimit) {
    serve({.replies = {{"RETR", "421 Too many connections.", 1}}});
    // Limits of 4 and 8 would both let the four files of this test run together, so a peak of one
    // worker can only come from the host's own limit.
    root->setParallelDownloads(4);
    root->setPerSiteLimit(8);
    const TransferRecord first = served("first.bin", testing::patternedBytes(20'000, 5));
    root->pump();
    ASSERT_TRUE(
        driver.runUntil([&] { return ended(first.id, Row::queued); }, std::chrono::seconds(30)));
    EXPECT_EQ(root->limitedHosts(), std::set<std::string>{"127.0.0.1"});

    std::size_t mostRunning = 0;
    // Connected after the first run has ended, so the peak covers just the second round. It is
    // sampled at each change signal, because looking at the end would find the workers already
    // gone.
    QObject::connect(root.get(), &WorkspaceModel::changed, root.get(),
                     [&] { mostRunning = std::max(mostRunning, root->workers().size()); });
    std::vector<TransferRecord> records{first};
    root->setChangingFiles(true);
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        records.push_back(served(name, testing::patternedBytes(200'000, 6)));
    root->setChangingFiles(false);
    // The first file is still in its 2 second countdown, and the manual timers don't move by
    // themselves. Without this step it would never complete and the wait below would time out.
    timers.advance(std::chrono::seconds(2));
    ASSERT_TRUE(driver.runUntil(
        [&] {
            return std::ranges::all_of(
                records, [&](const TransferRecord& r) { return ended(r.id, Row::completed); });
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(mostRunning, 1u);
}

// The store's one thread held by the test, so a run's end waits for it.
class HeldStoreCalls {
public:
    // The gate is closed before the job is queued, so the job blocks in pass(). Waiting until one
    // thread is at the gate ensures that the store's thread is really occupied when the
    // constructor returns; later store calls then line up behind it.
    explicit HeldStoreCalls(WorkspaceModel& root, testing::MainThreadDriver& driver) {
        gate_.close();
        root.storeCalls().start([this] { gate_.pass(); });
        EXPECT_TRUE(driver.runUntil([&] { return gate_.waiting() == 1; }));
    }
    // Opening here also frees the store's thread when a failed ASSERT leaves the test early.
    ~HeldStoreCalls() { gate_.open(); }
    void release() { gate_.open(); }

private:
    testing::WorkerGate gate_;
};

class RefusedDownloads : public ScriptedDownloads {
protected:
    // Each RETR is refused with 550, so the files' contents don't matter. One parallel download
    // keeps a second planned file queued while the first one runs.
    RefusedDownloads() {
        serve({.replies = {{"RETR", "550 Permission denied.", 0}}});
        root->setParallelDownloads(1);
    }
    // Runs the loop until the server refused the file and the run has had
    // time to ask for its end to be saved.
    void untilRefused() {
        // The log proves only that the server sent its reply, not that the client has handled it.
        // The second wait therefore has a condition that is never true: it turns the loop for the
        // full 1500 ms, and its false result is expected.
        ASSERT_TRUE(driver.runUntil(
            [&] { return server->log().find("550 Permission denied.") != std::string::npos; },
            std::chrono::seconds(30)));
        (void)driver.runUntil([] { return false; }, std::chrono::milliseconds(1500));
    }
};

// The failure's save is stuck behind the gate when the pause arrives. Once the gate opens, paused
// must be the state that remains in both store and row, with no retry armed.
TEST_F(RefusedDownloads, APauseWhileTheFailureIsSavedIsSavedAfterIt) {
    const TransferRecord record = served("refused.bin", "never sent");
    const TransferQueueID key = testing::downloadKey(record.id);
    // Taken before pump() so that the run's end can't reach the store early. The optional lets the
    // test release the thread at a chosen moment with reset().
    std::optional<HeldStoreCalls> held(std::in_place, *root, driver);
    root->pump();
    untilRefused();

    // As a user's pause does it: the intent first, then the stop request.
    root->transferQueue().setIntent({key}, TransferQueueIntent::paused, std::nullopt, std::nullopt);
    root->requestDownloadStop(record.id, Record::paused);
    held.reset();
    ASSERT_TRUE(
        driver.runUntil([&] { return ended(record.id, Row::paused); }, std::chrono::seconds(30)));
    const TransferRecord saved = *store().savedTransfer(record.id);
    EXPECT_EQ(saved.state, Record::paused);
    EXPECT_EQ(saved.detail, pausedDetail);
    EXPECT_EQ(job(record.id)->record.detail, pausedDetail);
    EXPECT_FALSE(root->retryArmed(record.id));
}

TEST_F(RefusedDownloads, AnEndTheStoreRefusesPausesTheQueueForReview) {
    const TransferRecord refused = served("refused.bin", "never sent");
    const TransferRecord waiting = served("waiting.bin", "waits");
    std::optional<HeldStoreCalls> held(std::in_place, *root, driver);
    root->pump();
    untilRefused();

    // Another program holds the database while the failure is saved.
    auto other = rawDatabase();
    // The lock has to be in place before the store's thread is released, or the save would
    // succeed. It is kept until the queue reports itself paused, which shows that the save was
    // refused, and only then rolled back.
    other->execute("BEGIN EXCLUSIVE");
    held.reset();
    ASSERT_TRUE(driver.runUntil([&] { return root->queuePaused(); }, std::chrono::seconds(30)));
    other->execute("ROLLBACK");
    ASSERT_TRUE(
        driver.runUntil([&] { return ended(refused.id, Row::failed); }, std::chrono::seconds(30)));

    // The row shows the unsaved-end text instead of the server's 550 reply. The workspace error
    // repeats it, followed by a blank line and the store failure's description.
    EXPECT_EQ(job(refused.id)->record.detail, finalUnsaved);
    ASSERT_TRUE(root->error());
    EXPECT_EQ(*root->error(), std::string(finalUnsaved) + "\n\n" +
                                  StoreFailure(StoreFailure::Case::database).description())
        << *root->error();
    EXPECT_EQ(stored("QueueRecoveryNeedsReview"), platform::PropertyListValue(true));
    EXPECT_FALSE(root->retryArmed(refused.id));
    // No worker is left, so the single slot is free. The second file staying queued after another
    // pump() shows that the paused queue holds it back.
    root->pump();
    driver.drain();
    EXPECT_EQ(job(waiting.id)->state, Row::queued);
    EXPECT_TRUE(root->workers().empty());
}

// Rate-limited downloads from OpenSSH, stopped or overtaken midway.
class LimitedDownloads : public testing::PlannedDownloadTest {
protected:
    LimitedDownloads() {
        open();
        restore();
        // 64 KiB is 65,536 bytes a second, so 1,000,000 bytes need about 15 seconds and 300,000
        // about 4.6, enough to step in before the end.
        root->setBandwidthKiB(64);
    }
    TransferRecord served(const std::string& name, const std::string& bytes) {
        testing::writeTextFile(sshd.server().rootFile(name), bytes);
        return planned(sshd.connection(), sshd.parent(), name);
    }
    // Runs until the running download has received at least bytes.
    bool untilReceived(const Uuid& id, std::int64_t bytes) {
        // The worker is looked up anew on each pass because it disappears when its run ends. A
        // missing worker counts as not there yet, so a run that ends early gives false after 30
        // seconds.
        return driver.runUntil(
            [&] {
                auto worker = root->workers().find(id);
                return worker != root->workers().end() &&
                       worker->second.token->receivedBytes() >= bytes;
            },
            std::chrono::seconds(30));
    }
    bool ended(const Uuid& id, Row state) { return testing::ended(*root, id, state); }

    testing::ServerConnection sshd{testing::Server::openSsh};
};

TEST_F(LimitedDownloads, APausedRunKeepsItsPartialAndShowsItsRateOnlyWhileRunning) {
    const TransferRecord record = served("large.bin", testing::patternedBytes(1'000'000, 7));
    std::int64_t fastest = 0;
    // The rate is noted only while the row is running, and the test waits for a value above 0.
    // That gives the later check for 0 on the paused row a meaning.
    QObject::connect(root.get(), &WorkspaceModel::jobsChanged, root.get(), [&] {
        if (const DownloadJob* row = job(record.id); row && row->state == Row::running)
            fastest = std::max(fastest, row->bytesPerSecond);
    });
    root->pump();
    ASSERT_TRUE(untilReceived(record.id, 150'000));
    ASSERT_TRUE(driver.runUntil([&] { return fastest > 0; }));

    root->transferQueue().setIntent({testing::downloadKey(record.id)}, TransferQueueIntent::paused,
                                    std::nullopt, std::nullopt);
    root->requestDownloadStop(record.id, Record::paused);
    ASSERT_TRUE(
        driver.runUntil([&] { return ended(record.id, Row::paused); }, std::chrono::seconds(30)));

    const TransferRecord saved = *store().savedTransfer(record.id);
    EXPECT_EQ(saved.state, Record::paused);
    EXPECT_EQ(saved.detail, pausedDetail);
    EXPECT_EQ(job(record.id)->bytesPerSecond, 0);
    EXPECT_FALSE(job(record.id)->connection) << "the queue itself is not paused";
    // The received bytes sit under the record's stage name in the downloads folder. The pause came
    // after 150,000 bytes, so the partial must be at least that long, and the row's count must
    // match its size exactly. The final name must not exist yet.
    const std::string partial = downloads() + "/" + saved.stageName();
    ASSERT_TRUE(std::filesystem::exists(partial));
    EXPECT_GE(std::int64_t(std::filesystem::file_size(partial)), 150'000);
    EXPECT_EQ(job(record.id)->received, std::int64_t(std::filesystem::file_size(partial)));
    EXPECT_FALSE(std::filesystem::exists(downloads() + "/large.bin"));
}

TEST_F(LimitedDownloads, AFileMadeAtTheDestinationMeanwhileIsAConflictLeftAlone) {
    const TransferRecord record = served("report.bin", testing::patternedBytes(300'000, 8));
    root->pump();
    ASSERT_TRUE(untilReceived(record.id, 64'000));
    // Written only after 64,000 of the 300,000 bytes have arrived, so the name was still free when
    // the run began and the clash arises during the transfer.
    testing::writeTextFile(downloads() + "/report.bin", "the user's own file");

    ASSERT_TRUE(
        driver.runUntil([&] { return ended(record.id, Row::failed); }, std::chrono::seconds(30)));
    // The flag is optional, and an unset one counts as no conflict. It must be set in both store
    // and row, with no retry armed and the local file's text unchanged.
    EXPECT_TRUE(store().savedTransfer(record.id)->nameConflict.value_or(false));
    EXPECT_TRUE(job(record.id)->record.nameConflict.value_or(false));
    EXPECT_FALSE(root->retryArmed(record.id));
    EXPECT_EQ(testing::readTextFile(downloads() + "/report.bin"), "the user's own file");
}

} // namespace
} // namespace tervalane
