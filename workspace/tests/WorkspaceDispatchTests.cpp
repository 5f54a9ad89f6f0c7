/*
 * These tests drive the workspace's download queue from a failed or waiting transfer to a finished
 * one. The retry tests replace the clock with a manual timer source, so a delay passes when the
 * test advances it and drains the driver. The dispatch tests plan downloads from local servers: a
 * file is written on the server, listed, captured as a record, saved and admitted, and pump() then
 * starts what the limits permit. Starts and peaks are sampled from the model's changed signal,
 * since a run may be over by the time a wait returns.
 */
#include "platform/FileSystem.h"
#include "testing/ManualTimerSource.h"
#include "testing/PatternedBytes.h"
#include "testing/ServerConnection.h"
#include "testing/SilentListener.h"
#include "transfer/FinderDownloadRequest.h"
#include "transfer/core/DownloadCapture.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"
#include "workspace/tests/PlannedDownloads.h"
#include "workspace/tests/QueueWorkspaceTesting.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

namespace tervalane {
namespace {

using Row = DownloadJob::State;

// The number of downloads at a time is held between 1 and 8: -3 and 0 become 1, 12 becomes 8, and
// a value inside the range such as 5 is taken as it is.
TEST(DispatchLimits, SettingsAreClamped) {
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    environment.home(folder.path());
    testing::MainThreadDriver driver;
    WorkspaceModel root(nullptr, folder.file("workspace"));
    struct Case {
        std::int64_t parallel;
        std::int64_t limit;
    };
    // The bounds 1 and 8 are tried themselves as well as values beyond them, so a limit that is
    // off by one shows up.
    for (const Case c :
         {Case{-3, 1}, Case{0, 1}, Case{1, 1}, Case{5, 5}, Case{8, 8}, Case{12, 8}}) {
        root.setParallelDownloads(c.parallel);
        EXPECT_EQ(root.downloadLimit(), c.limit) << c.parallel;
    }
}

// Retries armed on the workspace's own timers.
class Retries : public testing::QueueWorkspaceTest {
protected:
    // The manual timers have to be handed over when the workspace opens, and the queue is restored
    // before a test schedules anything.
    Retries() {
        open(timers);
        restore();
    }
    // The first number is the transport's code and the second the server's reply; 0 means that
    // side reported nothing, as in network(7, 0) for a refused connection.
    std::exception_ptr network(std::int64_t code, std::int64_t reply) {
        return std::make_exception_ptr(TervalaneError::network(code, reply));
    }
    testing::ManualTimerSource timers;
    // The capitals and the final dot are deliberate: the set of limited hosts has to hold this
    // name in its plain form.
    const Connection account = testing::ftpConnection("Files.Example.com.");
};

// scheduleRetry() answers with the delay in seconds, or with nothing when it declines. The delay
// doubles from 2 to 4 between the first and second failure of the same transfer.
TEST_F(Retries, OnlyTransientFailuresAreRetriedAndA421LimitsTheHost) {
    const Uuid id = Uuid::random();
    EXPECT_EQ(root->scheduleRetry(id, account, network(7, 0)), 2);
    // A 421 reply is transient even though the transport itself reports 0. It counts as the second
    // failure, hence 4 seconds, and it also puts the host on the limited list.
    EXPECT_EQ(root->scheduleRetry(id, account, network(0, 421)), 4);
    EXPECT_EQ(root->retryAttempts(id), 2);
    // "Files.Example.com." is stored in lower case without its final dot, so other spellings of
    // one host share one entry.
    EXPECT_EQ(root->limitedHosts(), std::set<std::string>{"files.example.com"});
    EXPECT_TRUE(root->retryArmed(id));

    const Uuid other = Uuid::random();
    // A denied login (libcurl code 67, FTP reply 530) would fail the same way again, so no retry
    // is armed for it.
    EXPECT_FALSE(root->scheduleRetry(other, account, network(67, 530)));
    // The same failure that was retried above is declined while the queue is paused, and declining
    // it leaves the count at 0.
    root->setQueuePaused(true);
    EXPECT_FALSE(root->scheduleRetry(other, account, network(7, 0)));
    EXPECT_EQ(root->retryAttempts(other), 0);
    root->setQueuePaused(false);
    // A maximum of 0 works in both directions: it declines new retries and disarms the one that
    // was already waiting for the first transfer.
    root->setRetryMaximum(0);
    EXPECT_FALSE(root->scheduleRetry(other, account, network(7, 0)));
    EXPECT_FALSE(root->retryArmed(id)) << "a maximum of 0 pauses every armed retry";
}

// Two transfers fail alike and get the same delay of 2 seconds; one is then cleared, which sets
// apart what clearing does from what firing does.
TEST_F(Retries, AnArmedRetryEndsWhenItsDelayHasPassedUnlessCleared) {
    const Uuid fires = Uuid::random();
    const Uuid cleared = Uuid::random();
    ASSERT_EQ(root->scheduleRetry(fires, account, network(28, 0)), 2);
    ASSERT_EQ(root->scheduleRetry(cleared, account, network(28, 0)), 2);
    // Clearing disarms the retry and also resets the count to 0, whereas a retry that fires keeps
    // its count.
    root->pauseRetry(cleared, true);
    EXPECT_FALSE(root->retryArmed(cleared));
    EXPECT_EQ(root->retryAttempts(cleared), 0);

    // One millisecond short of the 2,000 the retry must still be armed; the next millisecond ends
    // it. Draining after each step lets whatever the timer set off run before the check.
    timers.advance(std::chrono::milliseconds(1999));
    driver.drain();
    EXPECT_TRUE(root->retryArmed(fires));
    timers.advance(std::chrono::milliseconds(1));
    driver.drain();
    EXPECT_FALSE(root->retryArmed(fires));
    // A retry that fired keeps its count: the next failure waits longer.
    EXPECT_EQ(root->retryAttempts(fires), 1);
}

// A port nothing listens on: every attempt is refused (libcurl code 7).
TEST_F(Retries, ARefusedDownloadWaitsWithACountdownShownInItsRowOnly) {
    int port = 0;
    {
        // The listener lives just for this block. Its port number outlives it, which gives a port
        // that was valid a moment ago and now has no one behind it.
        testing::SilentListener gone;
        port = gone.port();
    }
    const Connection refused(TransferProtocol::ftp, "127.0.0.1", port, "ada", "secret", true,
                             std::nullopt, false, FTPFilenameEncoding::automatic);
    std::filesystem::create_directory(folder.file("downloads"));
    // The record is saved before it is admitted, the order in which a planner hands over its work,
    // because admission updates a record that is already in the store.
    TransferRecord record =
        testing::downloadRecord(Uuid::random(), TransferRecord::State::queued, refused);
    record.destination = FolderGrant::create(folder.file("downloads"));
    store().saveTransfer(record);
    auto preparation =
        std::make_shared<TransferPreparation>(CancellationToken::make(), std::nullopt);
    driver.finish(root->didAdmit(record, refused, preparation));
    const Uuid id = record.id;
    // Four things have to hold together, since they need not change at the same moment: the retry
    // is armed, the failed run has left the workers, the row is queued again and its detail shows
    // the countdown.
    auto waitingToRetry = [&] {
        return root->retryArmed(id) && root->workers().empty() && job(id)->state == Row::queued &&
               job(id)->record.detail.starts_with("Retry");
    };

    root->pump();
    ASSERT_TRUE(driver.runUntil(waitingToRetry, std::chrono::seconds(30)));
    // The store keeps the bare failure text. The countdown is put in front of it in the row alone,
    // so a saved record never holds a number of seconds that has long passed.
    const std::string saved = store().savedTransfer(id)->detail;
    EXPECT_NE(saved.find("(transport 7, server reply 0)"), std::string::npos) << saved;
    EXPECT_EQ(job(id)->record.detail, "Retry in 2 seconds. " + saved);
    // A waiting row keeps its connection, which the next attempt needs; pausing it further down
    // takes the connection away.
    EXPECT_TRUE(job(id)->connection);
    EXPECT_EQ(root->events().back().action, ConnectionEvent::Action::retry);

    // The 2 seconds pass, the attempt is refused again and the count reaches 2, which makes the
    // next delay 4 seconds. The count is part of the condition because waitingToRetry() could
    // still be true of the first wait.
    timers.advance(std::chrono::seconds(2));
    ASSERT_TRUE(driver.runUntil([&] { return waitingToRetry() && root->retryAttempts(id) == 2; },
                                std::chrono::seconds(30)));
    EXPECT_EQ(job(id)->record.detail, "Retry in 4 seconds. " + saved);

    // No more retries: the waiting one is paused, and so is its entry.
    root->setRetryMaximum(0);
    // The row changes at once, while the queue entry is written in the background. The store is
    // therefore read after the number of writes under way has fallen to 0.
    EXPECT_FALSE(root->retryArmed(id));
    EXPECT_EQ(job(id)->state, Row::paused);
    EXPECT_FALSE(job(id)->connection);
    ASSERT_TRUE(driver.runUntil([&] { return root->transferQueue().writes() == 0; }));
    EXPECT_EQ(store().queueEntry(testing::downloadKey(id))->desired, TransferQueueIntent::paused);
}

// Downloads planned from OpenSSH, admitted and started by the dispatcher.
class Dispatch : public testing::QueueWorkspaceTest {
protected:
    // The downloads folder has to exist before planned() captures a record with it as the
    // destination.
    Dispatch() {
        open();
        restore();
        std::filesystem::create_directory(folder.file("downloads"));
    }

    // Takes a download through the planner's steps: put the file on the server, list its folder,
    // capture the listed entry as a record, save that and admit it. It returns once the admission
    // has finished; starting the run is left to the test.
    TransferRecord planned(const std::string& name, const std::string& bytes) {
        testing::writeTextFile(sshd.server().rootFile(name), bytes);
        // The entry comes from a real listing rather than being made up, so the record describes
        // the file as the server reports it.
        const auto entries =
            CurlTransport().list(sshd.parent(), sshd.connection(), *CancellationToken::make());
        const auto entry = std::ranges::find_if(
            entries, [&](const RemoteEntry& listed) { return listed.name() == name; });
        TransferRecord record =
            downloadRecord::capture(*entry, sshd.parent(), sshd.connection(),
                                    folder.file("downloads"), *CancellationToken::make());
        store().saveTransfer(record);
        driver.finish(root->didAdmit(record, sshd.connection(), preparation));
        return record;
    }

    testing::ServerConnection sshd{testing::Server::openSsh};
    std::shared_ptr<TransferPreparation> preparation =
        std::make_shared<TransferPreparation>(CancellationToken::make(), std::nullopt);
};

// With a limit of one, three queued downloads have to run one after another and still all arrive.
TEST_F(Dispatch, QueuedDownloadsRunWithinTheLimitAndComplete) {
    root->setParallelDownloads(1);
    std::vector<std::pair<TransferRecord, std::string>> files;
    for (int n = 0; n < 3; ++n) {
        // The files differ in length and letter: 200,000 times 'a', 200,001 times 'b' and 200,002
        // times 'c'. Contents that ended up under the wrong name would not match.
        const std::string bytes(200'000 + n, char('a' + n));
        files.emplace_back(planned("file-" + std::to_string(n) + ".txt", bytes), bytes);
        ASSERT_EQ(job(files.back().first.id)->state, Row::queued);
    }
    // The highest number of workers seen at any change signal. Looking after the wait would find
    // none, as the runs have ended by then.
    std::size_t mostRunning = 0;
    QObject::connect(root.get(), &WorkspaceModel::changed, root.get(),
                     [&] { mostRunning = std::max(mostRunning, root->workers().size()); });

    root->pump();
    ASSERT_TRUE(driver.runUntil(
        [&] {
            // Each run ends by reading its entry back into the mirror.
            return std::ranges::all_of(files, [&](const auto& file) {
                // A completed row is not enough: the entry's completion time arrives separately,
                // and the wait lasts until both are there for the three files.
                const TransferQueueID key = testing::downloadKey(file.first.id);
                return job(file.first.id)->state == Row::completed &&
                       root->transferQueue().entries().at(key).completedAt;
            });
        },
        std::chrono::seconds(60)));

    // Exactly 1, not merely at most 1: a peak of 0 would mean that the sampling never saw a run.
    EXPECT_EQ(mostRunning, 1u);
    for (const auto& [record, bytes] : files) {
        EXPECT_EQ(testing::readTextFile(folder.file("downloads/" + record.file.name())), bytes);
        EXPECT_EQ(job(record.id)->received, std::int64_t(bytes.size()));
        EXPECT_EQ(store().savedTransfer(record.id)->state, TransferRecord::State::completed);
    }
    EXPECT_TRUE(root->workers().empty());
}

// The same account under another name for its host.
Connection onHost(const Connection& connection, const std::string& host) {
    return Connection(connection.transport(), host, connection.port(), connection.username(),
                      connection.password(), false, connection.ssh(), connection.activeFTP(),
                      connection.filenameEncoding());
}

// Two OpenSSH sites on 127.0.0.1 and FTP with TLS reached as "localhost":
// two transfers at a time, one per host.
class FairTurns : public testing::PlannedDownloadTest {
protected:
    // The observer is connected before any file is admitted, so no start can slip by unrecorded.
    FairTurns() {
        open();
        restore();
        root->setParallelDownloads(2);
        root->setPerSiteLimit(1);
        QObject::connect(root.get(), &WorkspaceModel::changed, root.get(), [this] { observe(); });
    }
    TransferRecord served(const testing::ServerConnection& server, const Connection& connection,
                          const std::string& name) {
        // The number of files so far sets both the length and the pattern: the first has 150,000
        // bytes of pattern 0, the second 150,001 bytes of pattern 1. No two downloads can be
        // mistaken for each other.
        const std::string bytes = testing::patternedBytes(150'000 + files.size(), files.size());
        testing::writeTextFile(server.server().rootFile(name), bytes);
        const TransferRecord record = planned(connection, server.parent(), name);
        files.emplace_back(record, bytes);
        return record;
    }
    // Notes each start by its server's port, and any two runs on one host.
    void observe() {
        // Counted afresh at each signal, so it covers runs that exist at the same moment.
        // sharedHost is never reset, so a single overlap is remembered to the end.
        std::map<std::string, int> perHost;
        for (const auto& [id, worker] : root->workers()) {
            if (++perHost[worker.connection.host()] > 1)
                sharedHost = true;
            // A run is seen at many signals, but inserting its id succeeds the first time alone,
            // which gives one entry per start.
            if (started.insert(id).second)
                starts.push_back(worker.connection.port());
        }
        // Downloads for the file manager are no workers of the queue and are read from their own
        // rows. They are noted as 0, which no server's port can be.
        for (const FinderDownload& row : root->finderDownloads())
            if (row.state == FinderDownload::State::running && started.insert(row.id).second)
                starts.push_back(0);
    }
    bool allCompleted() {
        return std::ranges::all_of(files, [&](const auto& file) {
            return testing::ended(*root, file.first.id, Row::completed);
        });
    }

    testing::ServerConnection first{testing::Server::openSsh};
    testing::ServerConnection second{testing::Server::openSsh};
    std::vector<std::pair<TransferRecord, std::string>> files;
    std::set<Uuid> started;
    std::vector<std::int64_t> starts;
    bool sharedHost = false;
};

// The two OpenSSH sites compete for the one place their host has, while the FTP server under its
// other name can use the second place alongside them.
TEST_F(FairTurns, StartsAlternateBetweenSitesAndNeverShareAHost) {
    testing::ServerConnection tls{testing::Server::proftpdFtpWithTls};
    const Connection named = onHost(tls.connection(), "localhost");
    // Every row of the first site comes before the second's.
    root->setChangingFiles(true);
    for (int n = 0; n < 3; ++n)
        served(first, first.connection(), "first-" + std::to_string(n) + ".bin");
    for (int n = 0; n < 3; ++n)
        served(second, second.connection(), "second-" + std::to_string(n) + ".bin");
    for (int n = 0; n < 2; ++n)
        served(tls, named, "tls-" + std::to_string(n) + ".bin");
    // The flag stays set until the eight rows are in, so the order of starts is a choice from the
    // full queue and not a result of which row arrived first.
    root->setChangingFiles(false);

    root->pump();
    ASSERT_TRUE(driver.runUntil([&] { return allCompleted(); }, std::chrono::seconds(90)));

    EXPECT_FALSE(sharedHost);
    // The FTP starts are left out because they run beside the others, and where they fall in the
    // order depends on timing.
    std::vector<std::int64_t> sshStarts;
    std::ranges::copy_if(starts, std::back_inserter(sshStarts),
                         [&](std::int64_t port) { return port != named.port(); });
    const std::int64_t a = first.connection().port();
    const std::int64_t b = second.connection().port();
    // The rows were admitted as a, a, a, b, b, b. Turns between the sites make that a, b, a, b, a,
    // b, although both are on one host.
    EXPECT_EQ(sshStarts, (std::vector<std::int64_t>{a, b, a, b, a, b}));
    // Eight files, eight starts: each was seen running, so the order above is complete.
    EXPECT_EQ(starts.size(), files.size());
    for (const auto& [record, bytes] : files) {
        EXPECT_EQ(downloaded(record), bytes) << record.file.name();
        EXPECT_EQ(job(record.id)->state, Row::completed);
    }
}

// The queue's rows and the file manager's downloads share one limit. With a single place they must
// alternate, so neither kind can hold the other back until it is done.
TEST_F(FairTurns, QueuedRowsAndFileManagerDownloadsTakeTurns) {
    root->setParallelDownloads(1);
    root->setChangingFiles(true);
    for (int n = 0; n < 2; ++n)
        served(first, first.connection(), "queued-" + std::to_string(n) + ".bin");
    // This file is written directly and not through served(), so allCompleted() does not cover it;
    // the counter below does.
    testing::writeTextFile(first.server().rootFile("dragged.bin"),
                           testing::patternedBytes(100'000, 9));
    const auto entries =
        CurlTransport().list(first.parent(), first.connection(), *CancellationToken::make());
    const auto item = std::ranges::find_if(
        entries, [](const RemoteEntry& entry) { return entry.name() == "dragged.bin"; });
    ASSERT_NE(item, entries.end());
    // The folder's real path, with links resolved, is used both for the requests and for reading
    // the results.
    const std::string dropped = platform::realPath(downloads());
    // Atomic, so that the count is right whichever thread a request reports its end on.
    std::atomic<int> finished = 0;
    // Both requests fetch the same server file, but under their own ids and into different names,
    // dragged-0 and dragged-1.
    for (int n = 0; n < 2; ++n)
        root->finderScheduler().enqueue(std::make_shared<FinderDownloadRequest>(
            Uuid::random(), *item, first.parent(), dropped + "/dragged-" + std::to_string(n),
            first.connection(), [&](std::exception_ptr error) {
                EXPECT_FALSE(error);
                ++finished;
            }));
    root->setChangingFiles(false);

    root->pump();
    // The counter also rises for a request that failed, so a failure ends the wait early and is
    // reported by the check in the callback.
    ASSERT_TRUE(
        driver.runUntil([&] { return allCompleted() && finished == 2; }, std::chrono::seconds(60)));
    const std::int64_t queued = first.connection().port();
    // One queued row, one file manager download, and the same again; 0 stands for the file
    // manager's.
    EXPECT_EQ(starts, (std::vector<std::int64_t>{queued, 0, queued, 0}));
    for (int n = 0; n < 2; ++n)
        EXPECT_EQ(testing::readTextFile(dropped + "/dragged-" + std::to_string(n)),
                  testing::patternedBytes(100'000, 9));
}

} // namespace
} // namespace tervalane
