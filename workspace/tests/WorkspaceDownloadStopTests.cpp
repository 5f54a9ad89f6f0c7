/*
 * Drives a root workspace through stopping, resuming and discarding downloads, and compares the
 * row on show with the stored record and the stored queue entry. One fixture runs real transfers
 * at a limited rate, so that a test can act while bytes still arrive. The other marks the
 * workspace as changing files, so its rows stay queued and a test sees only what the queue and the
 * store do. A stop returns before its write is done, so the tests run the driver until the row has
 * ended or the queue has no write left, and then read the store.
 */
#include "testing/PatternedBytes.h"
#include "testing/ServerConnection.h"
#include "transfer/FinderDownloadRequest.h"
#include "workspace/DownloadStopTexts.h"
#include "workspace/tests/NavigationTesting.h"
#include "workspace/tests/PlannedDownloads.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"

#include <filesystem>

// Pausing, cancelling, resuming and retrying one download, running or
// waiting, against OpenSSH and a real workspace database.

namespace tervalane {
namespace {

using Row = DownloadJob::State;
using Record = TransferRecord::State;
using Intent = TransferQueueIntent;
namespace text = downloadStopText;

// Rate-limited downloads from OpenSSH on a session of the root.
class StoppingRunning : public testing::PlannedDownloadTest {
protected:
    // The limit is set before anything is pumped. At 128 KiB a second a file of 600,000 bytes
    // takes between four and five seconds, which leaves time to stop it halfway.
    StoppingRunning() {
        open();
        restore();
        root->setBandwidthKiB(128);
        EXPECT_FALSE(testing::connectTo(driver, *root, sshd.connection()));
    }
    // Puts the file on the server before planning its download, so the record names something that
    // exists. The transfer itself waits for pump().
    TransferRecord served(const std::string& name, const std::string& bytes) {
        testing::writeTextFile(sshd.server().rootFile(name), bytes);
        return planned(sshd.connection(), sshd.parent(), name);
    }
    // A download without a worker counts as not there yet, so this also covers the time before the
    // run starts. A run that ended before it was seen would wait out the 30 seconds, so callers
    // ask for far fewer bytes than the file holds.
    bool untilReceived(const Uuid& id, std::int64_t bytes) {
        return driver.runUntil(
            [&] {
                auto worker = root->workers().find(id);
                return worker != root->workers().end() &&
                       worker->second.token->receivedBytes() >= bytes;
            },
            std::chrono::seconds(30));
    }

    // As a member it is running before the constructor body, which already connects to it.
    testing::ServerConnection sshd{testing::Server::openSsh};
};

// Pauses a running download, checks what was kept on disk, and proves that the retry starts at
// that very byte instead of at zero.
TEST_F(StoppingRunning, APausedDownloadRetriedGoesOnFromItsProvenPrefix) {
    const std::string bytes = testing::patternedBytes(600'000, 21);
    const TransferRecord record = served("large.bin", bytes);
    const TransferQueueID key = testing::downloadKey(record.id);
    root->pump();
    ASSERT_TRUE(untilReceived(record.id, 100'000));

    // An own reference keeps the token readable whatever the stop does to the worker map.
    const std::shared_ptr<CancellationToken> token = root->workers().at(record.id).token;
    root->stopDownload(record.id, true);
    // The intent is on its way before the token is cancelled.
    EXPECT_TRUE(token->isCancelled());
    // The wish changes at once, while the row stays running until its worker has wound down. The
    // two may differ for a while.
    EXPECT_EQ(root->transferQueue().entries().at(key).desired, Intent::paused);
    // The write runs in the background and may already be done here, so either a pending write or
    // the stored intent is right.
    EXPECT_TRUE(root->transferQueue().hasPendingWrite(key) ||
                store().queueEntry(key)->desired == Intent::paused);
    EXPECT_EQ(job(record.id)->state, Row::running) << "the run itself ends it";
    ASSERT_TRUE(driver.runUntil([&] { return testing::ended(*root, record.id, Row::paused); },
                                std::chrono::seconds(30)));
    const TransferRecord saved = *store().savedTransfer(record.id);
    EXPECT_EQ(saved.state, Record::paused);
    EXPECT_EQ(saved.detail, text::paused);
    // The size of the staged file is what the pause kept. The retry has to start from exactly this
    // number.
    const std::int64_t prefix =
        std::int64_t(std::filesystem::file_size(downloads() + "/" + saved.stageName()));
    ASSERT_GT(prefix, 0);

    // A revision seen before another change resumes nothing.
    driver.finish(root->resumeDownload(record.id, sshd.connection(), std::nullopt, Uuid::random()));
    EXPECT_EQ(job(record.id)->state, Row::paused);

    // Stays at -1 if no sample is taken, which cannot equal the prefix, so a retry that was not
    // observed fails the test.
    std::int64_t resumedAt = -1;
    // Received bytes include the prefix and downloaded bytes only those of this run, so their
    // difference is where the run began. With a prefix of 120,000 and 5,000 bytes fetched since,
    // 125,000 less 5,000 gives 120,000. The observer is connected before the retry so as not to
    // miss its progress.
    QObject::connect(root.get(), &WorkspaceModel::changed, root.get(), [&] {
        auto worker = root->workers().find(record.id);
        if (worker != root->workers().end() && worker->second.token->downloadedBytes() > 0)
            resumedAt = std::max(resumedAt, worker->second.token->receivedBytes() -
                                                worker->second.token->downloadedBytes());
    });
    ASSERT_TRUE(root->canRetryDownload(*job(record.id)));
    root->retryDownload(*job(record.id));
    ASSERT_TRUE(driver.runUntil([&] { return testing::ended(*root, record.id, Row::completed); },
                                std::chrono::seconds(30)));
    // Comparing the whole content shows that the prefix and the rest meet without a gap or an
    // overlap.
    EXPECT_EQ(downloaded(record), bytes);
    EXPECT_EQ(resumedAt, prefix);
    EXPECT_FALSE(root->canRetryDownload(*job(record.id)));
}

// Cancelling is final: whichever request comes first, the row, the record and the queue entry must
// all end up cancelled.
TEST_F(StoppingRunning, ACancelIsNeverTurnedBackIntoAPause) {
    struct Case {
        const char* name;
        bool firstPause;
    };
    for (const Case c : {Case{"pause then cancel", true}, Case{"cancel then pause", false}}) {
        SCOPED_TRACE(c.name);
        // The case name goes into the file name, so the second case does not meet the file of the
        // first.
        const TransferRecord record =
            served(std::string(c.name) + ".bin", testing::patternedBytes(400'000, 22));
        root->pump();
        ASSERT_TRUE(untilReceived(record.id, 30'000));
        // Both stops are sent without running the driver in between, so the second arrives while
        // the first is still being carried out. For "pause then cancel" the arguments are true,
        // then false.
        root->stopDownload(record.id, c.firstPause);
        root->stopDownload(record.id, !c.firstPause);

        ASSERT_TRUE(
            driver.runUntil([&] { return testing::ended(*root, record.id, Row::cancelled); },
                            std::chrono::seconds(30)));
        EXPECT_EQ(store().savedTransfer(record.id)->state, Record::cancelled);
        EXPECT_EQ(job(record.id)->record.detail, text::cancelled);
        EXPECT_EQ(store().queueEntry(testing::downloadKey(record.id))->desired, Intent::cancelled);
    }
}

// Rows waiting in the queue, held there by a file operation.
class StoppingWaiting : public testing::QueueWorkspaceTest {
protected:
    // Claiming that files are changing keeps the queue from starting its rows, so they stay queued
    // for as long as a test needs them.
    StoppingWaiting() {
        open();
        restore();
        root->setChangingFiles(true);
    }
    // Saves the record before admitting it, since a stop later reads the stored record. The row is
    // queued once the admission has finished.
    Uuid waiting() {
        TransferRecord record = testing::downloadRecord(Uuid::random(), Record::queued);
        store().saveTransfer(record);
        auto preparation =
            std::make_shared<TransferPreparation>(CancellationToken::make(), std::nullopt);
        driver.finish(root->didAdmit(record, testing::ftpConnection(), preparation));
        EXPECT_EQ(job(record.id)->state, Row::queued);
        return record.id;
    }
    // The second condition covers the writes of the whole queue, not just those of this row, so
    // the store is at rest when a test reads it.
    bool released(const Uuid& id) {
        return !root->savingQueueRow(id) && root->transferQueue().writes() == 0;
    }
};

// Holds the write of a pause, sends a cancel after it, and checks that the row is not let go
// between the two writes.
TEST_F(StoppingWaiting, ACancelOvertakesAPauseStillBeingWritten) {
    const Uuid id = waiting();
    bool releasedEarly = false;
    // Looks at each change notice for a row that is reported free while a stop is still counted
    // for it. A check made only at the end would miss such a moment.
    QObject::connect(root.get(), &WorkspaceModel::changed, root.get(), [&] {
        if (!root->savingQueueRow(id) && root->stopWrites().contains(id))
            releasedEarly = true;
    });
    // With the gate closed the pause cannot reach the store, so the cancel is certain to arrive
    // during its write.
    queueStore->gate.close();
    root->stopDownload(id, true);
    // A waiting row has no worker to wind down, so it shows the new state at once, before anything
    // is stored.
    EXPECT_EQ(job(id)->state, Row::paused);
    EXPECT_EQ(job(id)->record.detail, text::pausedByUser);
    // Pausing a single row lets go of its connection. Pausing the whole queue keeps it, as a later
    // test checks.
    EXPECT_FALSE(job(id)->connection);
    root->stopDownload(id, true);
    // The count goes from 1 for the pause, through an unchanged 1 for the repeat, to 2 for the
    // cancel. The row stays held until both writes are done.
    EXPECT_EQ(root->stopWrites().at(id), 1) << "a second pause is ignored";
    root->stopDownload(id, false);
    EXPECT_EQ(root->stopWrites().at(id), 2);
    EXPECT_EQ(job(id)->state, Row::cancelled);
    queueStore->gate.open();

    ASSERT_TRUE(driver.runUntil([&] { return released(id); }, std::chrono::seconds(30)));
    EXPECT_FALSE(releasedEarly);
    EXPECT_TRUE(root->stopWrites().empty());
    EXPECT_EQ(job(id)->state, Row::cancelled);
    const TransferRecord saved = *store().savedTransfer(id);
    EXPECT_EQ(saved.state, Record::cancelled);
    EXPECT_EQ(saved.detail, text::cancelled);
}

// A stop goes by what the store holds, not by the row on show. A completed record stays completed,
// and a committing one is paused with its pending commit noted, so that this is not lost.
TEST_F(StoppingWaiting, TheStoredRecordDecidesWhatAStopWrites) {
    struct Case {
        const char* name;
        Record stored;
        Row row;
        Record saved;
        bool commitPending;
    };
    for (const Case c :
         {Case{"completed meanwhile", Record::completed, Row::completed, Record::completed, false},
          Case{"committing", Record::committing, Row::paused, Record::paused, true},
          Case{"queued", Record::queued, Row::paused, Record::paused, false}}) {
        SCOPED_TRACE(c.name);
        // The row is admitted as queued and the record then changed directly in the store, so the
        // workspace does not know of the new state when the stop comes.
        const Uuid id = waiting();
        TransferRecord stored = *store().savedTransfer(id);
        stored.state = c.stored;
        // This text marks the record as untouched: it survives only where the stop leaves the
        // record alone.
        stored.detail = "As stored.";
        store().saveTransfer(stored);

        root->stopDownload(id, true);
        ASSERT_TRUE(driver.runUntil([&] { return released(id); }, std::chrono::seconds(30)));
        EXPECT_EQ(job(id)->state, c.row);
        const TransferRecord saved = *store().savedTransfer(id);
        EXPECT_EQ(saved.state, c.saved);
        EXPECT_EQ(saved.detail, c.saved == Record::completed ? "As stored." : text::pausedByUser);
        // An absent flag counts as false, so only the committing case has to have it set.
        EXPECT_EQ(saved.commitPending.value_or(false), c.commitPending);
    }
}

// A stop that cannot be stored must not look successful: the row fails with an explanation, and
// the queue pauses instead of going on.
TEST_F(StoppingWaiting, AStopTheStoreRefusesNeedsReviewAndPausesTheQueue) {
    const Uuid id = waiting();
    auto other = rawDatabase();
    // An exclusive transaction on a second database handle locks out the workspace's write. It is
    // held until the row is released, because rolling back earlier could let the stop succeed.
    other->execute("BEGIN EXCLUSIVE");
    root->stopDownload(id, true);
    ASSERT_TRUE(
        driver.runUntil([&] { return !root->savingQueueRow(id); }, std::chrono::seconds(30)));
    other->execute("ROLLBACK");
    EXPECT_EQ(job(id)->state, Row::failed);
    EXPECT_EQ(job(id)->record.detail, text::unsaved);
    EXPECT_TRUE(root->queuePaused());
    EXPECT_TRUE(root->error());
    // The lock is gone by now, so the remaining queue writes can end before the fixture is torn
    // down.
    ASSERT_TRUE(driver.runUntil([&] { return root->transferQueue().writes() == 0; }));
}

// Removing a notice that is still preparing is ignored, so of the two only the completed one goes.
TEST_F(StoppingWaiting, OnlyFinishedPreparationNoticesAreRemoved) {
    DownloadPreparationNotice preparing{Uuid::random(), "a.txt",     "files.example.com",
                                        Date::now(),    "Preparing", ""};
    DownloadPreparationNotice finished{Uuid::random(), "b.txt",     "files.example.com",
                                       Date::now(),    "Completed", ""};
    root->setDownloadPreparationNotices({preparing, finished});
    root->removeDownloadPreparationNotice(preparing.id);
    root->removeDownloadPreparationNotice(finished.id);
    ASSERT_EQ(root->downloadPreparationNotices().size(), 1u);
    EXPECT_EQ(root->downloadPreparationNotices().front().id, preparing.id);
}

TEST_F(StoppingRunning, APauseFromAChildHoldsTheWholeQueueUntilASiteResumesIt) {
    // With one download at a time the first file runs and the other two wait, so a single pause
    // meets both kinds of row.
    root->setParallelDownloads(1);
    std::vector<std::pair<TransferRecord, std::string>> files;
    for (const char* name : {"running.bin", "waiting-1.bin", "waiting-2.bin"}) {
        // The seeds are 30, 31 and 32, so the files differ and a mix-up between downloads would
        // show in the final comparison.
        const std::string bytes = testing::patternedBytes(300'000, files.size() + 30);
        files.emplace_back(served(name, bytes), bytes);
    }
    const Uuid running = files.front().first.id;
    root->pump();
    ASSERT_TRUE(untilReceived(running, 30'000));

    WorkspaceModel& child = root->registerChild();
    child.pauseTransfers();
    EXPECT_TRUE(root->queuePaused());
    // Waiting rows are paused before the call returns. The running one has to be waited for.
    EXPECT_EQ(job(files[1].first.id)->state, Row::paused);
    ASSERT_TRUE(driver.runUntil([&] { return testing::ended(*root, running, Row::paused); },
                                std::chrono::seconds(30)));
    ASSERT_TRUE(driver.runUntil([&] { return root->transferQueue().writes() == 0; }));
    EXPECT_TRUE(store().queueControl().manuallyPaused);
    for (const auto& [record, bytes] : files) {
        EXPECT_EQ(job(record.id)->state, Row::paused);
        EXPECT_TRUE(job(record.id)->connection) << "kept while the queue is paused";
        EXPECT_EQ(store().queueEntry(testing::downloadKey(record.id))->desired, Intent::paused);
    }

    // All three rows belong to this connection, so a resume limited to one site is enough to
    // finish them.
    root->resumeQueue(sshd.connection(), root->queueBinding(sshd.connection()), true);
    EXPECT_EQ(root->queueResumeRequests(), 1);
    // One at a time, 900,000 bytes at 128 KiB a second need about seven seconds, so a minute is
    // ample.
    ASSERT_TRUE(driver.runUntil(
        [&] {
            return std::ranges::all_of(files, [&](const auto& file) {
                return testing::ended(*root, file.first.id, Row::completed);
            });
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(root->queueResumeRequests(), 0);
    EXPECT_FALSE(root->queuePaused());
    EXPECT_FALSE(store().queueControl().manuallyPaused);
    for (const auto& [record, bytes] : files)
        EXPECT_EQ(downloaded(record), bytes);
}

// The admissions asked of the store since from, by queue ID text.
std::map<std::string, int> admissionsSince(const std::vector<std::string>& calls,
                                           std::size_t from) {
    // Only calls from index from onwards count, and cutting six characters removes "admit " and
    // leaves the key. Two calls "admit k" give k the count 2, and a key that was not admitted is
    // absent.
    std::map<std::string, int> admitted;
    for (std::size_t n = from; n < calls.size(); ++n)
        if (calls[n].starts_with("admit "))
            ++admitted[calls[n].substr(6)];
    return admitted;
}

TEST_F(StoppingWaiting, ASecondResumeTakesOverAndEveryRowIsResumedOnce) {
    const std::vector<Uuid> ids{waiting(), waiting(), waiting()};
    root->pauseTransfers();
    ASSERT_TRUE(driver.runUntil([&] { return root->transferQueue().writes() == 0; }));
    // Marks the end of the setup, so that store calls made while the rows were admitted and paused
    // are not counted.
    const std::size_t before = queueStore->calls().size();

    root->resumeQueue(std::nullopt, std::nullopt, false);
    root->resumeQueue(std::nullopt, std::nullopt, false);
    // Both requests are open at this point. The count must return to zero even though the second
    // took over the work of the first.
    EXPECT_EQ(root->queueResumeRequests(), 2);
    ASSERT_TRUE(driver.runUntil(
        [&] { return root->queueResumeRequests() == 0 && root->transferQueue().writes() == 0; }));

    EXPECT_FALSE(root->queuePaused());
    const std::map<std::string, int> admitted = admissionsSince(queueStore->calls(), before);
    for (const Uuid& id : ids) {
        EXPECT_EQ(job(id)->state, Row::queued);
        // at() throws for a row that was not admitted, so this catches a forgotten row as well as
        // one resumed by both requests.
        EXPECT_EQ(admitted.at(testing::downloadKey(id).rawValue()), 1);
    }
}

TEST_F(StoppingWaiting, ASiteResumeTakesItsOwnRowsAndAFullResumeTheRestOnTheirConnections) {
    const Uuid site = waiting();
    // Built by hand because waiting() admits its rows with the default connection, and this one
    // has to belong to another host.
    TransferRecord record = testing::downloadRecord(Uuid::random(), Record::queued,
                                                    testing::ftpConnection("other.example.com"));
    store().saveTransfer(record);
    driver.finish(root->didAdmit(
        record, testing::ftpConnection("other.example.com"),
        std::make_shared<TransferPreparation>(CancellationToken::make(), std::nullopt)));
    const Uuid elsewhere = record.id;
    // A file-manager download waiting when the queue pauses is cancelled.
    std::exception_ptr dragged;
    // The callback keeps the error it is given, which shows that whoever asked for the file learns
    // of the cancellation.
    root->finderScheduler().enqueue(std::make_shared<FinderDownloadRequest>(
        Uuid::random(), RemoteEntry("dragged.txt", EntryKind::file, 10, std::nullopt),
        RemotePath::root(), folder.file("dragged.txt"), testing::ftpConnection(),
        [&](std::exception_ptr error) { dragged = error; }));

    root->pauseTransfers();
    EXPECT_EQ(root->finderDownloads().front().state, FinderDownload::State::cancelled);
    EXPECT_TRUE(
        root->finderDownloads().front().detail.starts_with("The transfer queue was paused."));
    EXPECT_TRUE(dragged);
    ASSERT_TRUE(driver.runUntil([&] { return root->transferQueue().writes() == 0; }));

    // The last argument limits the resume to the rows of the given connection, so the row of the
    // other host stays paused.
    root->resumeQueue(testing::ftpConnection(), std::nullopt, true);
    ASSERT_TRUE(driver.runUntil(
        [&] { return root->queueResumeRequests() == 0 && root->transferQueue().writes() == 0; }));
    EXPECT_EQ(job(site)->state, Row::queued);
    EXPECT_EQ(job(elsewhere)->state, Row::paused);

    // Without a connection each row goes back to its own, which the queue pause had kept. The host
    // checked below shows that it was not swapped.
    root->resumeQueue(std::nullopt, std::nullopt, false);
    ASSERT_TRUE(driver.runUntil(
        [&] { return root->queueResumeRequests() == 0 && root->transferQueue().writes() == 0; }));
    EXPECT_EQ(job(elsewhere)->state, Row::queued);
    EXPECT_EQ(job(elsewhere)->connection->host(), "other.example.com");
}

// Clearing the stored pause is the first step of a resume. If it fails, no row may be admitted, or
// the rows would run while the store still says paused.
TEST_F(StoppingWaiting, AResumeWhoseStoredPauseCannotBeClearedChangesNothing) {
    const Uuid id = waiting();
    root->pauseTransfers();
    ASSERT_TRUE(driver.runUntil([&] { return root->transferQueue().writes() == 0; }));
    const std::size_t before = queueStore->calls().size();

    queueStore->failNext();
    root->resumeQueue(std::nullopt, std::nullopt, false);
    ASSERT_TRUE(driver.runUntil([&] { return root->queueResumeRequests() == 0; }));
    EXPECT_TRUE(root->queuePaused());
    EXPECT_EQ(job(id)->state, Row::paused);
    EXPECT_TRUE(admissionsSince(queueStore->calls(), before).empty());
}

TEST_F(StoppingRunning, AConfirmedDiscardRemovesOnlyThePartial) {
    testing::TestWindow window;
    root->setWorkspaceWindow(&window);
    const TransferRecord record = served("large.bin", testing::patternedBytes(600'000, 41));
    // A neighbour in the same folder, to show that the discard touches nothing but the staged
    // file.
    testing::writeTextFile(downloads() + "/other.txt", "kept");
    root->pump();
    ASSERT_TRUE(untilReceived(record.id, 60'000));
    root->stopDownload(record.id, true);
    ASSERT_TRUE(driver.runUntil([&] { return testing::ended(*root, record.id, Row::paused); },
                                std::chrono::seconds(30)));
    const std::string partial = downloads() + "/" + job(record.id)->record.stageName();
    ASSERT_TRUE(std::filesystem::exists(partial));

    // The review only puts up a request. Nothing is removed until the request is answered by its
    // ID.
    root->reviewPartialDiscard(*job(record.id));
    ASSERT_TRUE(root->partialDiscardRequest());
    EXPECT_EQ(root->partialDiscardRequest()->message,
              "Discard the partial download of \u201clarge.bin\u201d?");
    const Uuid first = root->partialDiscardRequest()->id;
    root->reviewPartialDiscard(*job(record.id));
    EXPECT_EQ(root->partialDiscardRequest()->id, first) << "one alert per download";

    root->answerPartialDiscard(first, true);
    EXPECT_FALSE(root->partialDiscardRequest());
    // The file removal, the row and its record finish separately, so all three are awaited before
    // the disk and the store are read.
    ASSERT_TRUE(driver.runUntil([&] {
        return job(record.id)->state == Row::cancelled && !root->savingQueueRow(record.id) &&
               !root->changingFiles();
    }));
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_EQ(testing::readTextFile(downloads() + "/other.txt"), "kept");
    EXPECT_EQ(job(record.id)->record.detail, "Discarded the partial download.");
    EXPECT_EQ(store().savedTransfer(record.id)->state, Record::cancelled);
    // The stored record must not go on naming a staged file that no longer exists.
    EXPECT_FALSE(store().savedTransfer(record.id)->stage);
    EXPECT_FALSE(root->error());
}

// A confirmation holds only for the row as it was when reviewed. Neither a review during another
// transfer nor a late answer may remove the file.
TEST_F(StoppingRunning, ADiscardOfARowChangedMeanwhileRemovesNothing) {
    testing::TestWindow window;
    root->setWorkspaceWindow(&window);
    const TransferRecord record = served("large.bin", testing::patternedBytes(600'000, 42));
    root->pump();
    ASSERT_TRUE(untilReceived(record.id, 60'000));
    root->stopDownload(record.id, true);
    ASSERT_TRUE(driver.runUntil([&] { return testing::ended(*root, record.id, Row::paused); },
                                std::chrono::seconds(30)));
    const std::string partial = downloads() + "/" + job(record.id)->record.stageName();

    // Refused while another transfer runs.
    const TransferRecord other = served("other.bin", testing::patternedBytes(600'000, 43));
    root->pump();
    // A single byte is enough to know that the other transfer is running.
    ASSERT_TRUE(untilReceived(other.id, 1));
    root->reviewPartialDiscard(*job(record.id));
    EXPECT_FALSE(root->partialDiscardRequest());
    root->stopDownload(other.id, false);
    ASSERT_TRUE(driver.runUntil([&] { return testing::ended(*root, other.id, Row::cancelled); },
                                std::chrono::seconds(30)));

    root->reviewPartialDiscard(*job(record.id));
    ASSERT_TRUE(root->partialDiscardRequest());
    // Cancelled meanwhile: the row is no longer the one reviewed.
    root->stopDownload(record.id, false);
    ASSERT_TRUE(driver.runUntil([&] { return !root->savingQueueRow(record.id); }));
    // The request is still open after the cancel. Its answer is compared with the row as it is
    // now, and refused with a message.
    root->answerPartialDiscard(root->partialDiscardRequest()->id, true);
    EXPECT_EQ(root->error(),
              "This transfer changed while the confirmation was open. No partial download was "
              "removed. Review the transfer again.");
    EXPECT_TRUE(std::filesystem::exists(partial));
    EXPECT_EQ(job(record.id)->state, Row::cancelled);
}

} // namespace
} // namespace tervalane
