/*
 * These tests cover both ends of a download's life in the queue: its admission and the trimming of
 * its history. An admission touches three places, the row on screen, the queue entry and the saved
 * record, and the tests check that they agree when it succeeds, is stopped, fails or concerns a
 * skipped file. The history tests write completed downloads straight into the store, restore them
 * and then move a manual clock, so that age and number decide what goes.
 */
#include "store/StoreFailure.h"
#include "testing/ManualTimerSource.h"
#include "workspace/tests/QueueWorkspaceTesting.h"

namespace tervalane {
namespace {

using testing::downloadKey;
using Record = TransferRecord::State;
using Row = DownloadJob::State;
using Intent = TransferQueueIntent;

// The row shows this text by itself, while the workspace's error shows it followed by the store's
// own description.
const std::string notAdmitted =
    "The download was saved, but could not be admitted to the queue. Review it before resuming.";
const std::string skipped = "Skipped existing destination under Download Settings.";

class DownloadAdmission : public testing::QueueWorkspaceTest {
protected:
    // The workspace is opened without restoring the queue; the one test that restarts restores it
    // afterwards.
    DownloadAdmission() { open(); }

    // A record as the planner saves it before handing it over.
    TransferRecord planned(Record state, std::string detail = "Waiting.") {
        TransferRecord record = testing::downloadRecord(Uuid::random(), state);
        record.detail = std::move(detail);
        store().saveTransfer(record);
        return record;
    }
    // Without a workspace the root admits the record. The task must be driven to its end by the
    // caller, which lets a test hold an admission halfway.
    QCoro::Task<> admit(const TransferRecord& record, WorkspaceModel* into = nullptr) {
        return (into ? *into : *root).didAdmit(record, testing::ftpConnection(), preparation);
    }

    std::shared_ptr<TransferPreparation> preparation =
        std::make_shared<TransferPreparation>(CancellationToken::make(), std::nullopt);
};

// A paused queue turns a queued record into a paused one but keeps its connection, ready to go on.
// A failed record stays failed, gets no connection, and its entry is stored as paused so that it
// does not start by itself.
TEST_F(DownloadAdmission, RowsFollowTheRecordAndTheQueue) {
    struct Case {
        const char* name;
        Record record;
        bool queuePaused;
        Row row;
        bool connection;
        Intent stored;
        Record storedRecord;
    };
    const Case cases[] = {
        {"queued", Record::queued, false, Row::queued, true, Intent::running, Record::queued},
        {"queue paused", Record::queued, true, Row::paused, true, Intent::paused, Record::paused},
        {"for review", Record::failed, false, Row::failed, false, Intent::paused, Record::failed},
    };
    WorkspaceModel& child = root->registerChild();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, so the pause of the second one does not carry over into the
        // third.
        root->setQueuePaused(c.queuePaused);
        const TransferRecord record = planned(c.record);
        // A child hands the admission to the root.
        driver.finish(admit(record, &child));
        ASSERT_TRUE(job(record.id));
        EXPECT_EQ(job(record.id)->state, c.row);
        EXPECT_EQ(job(record.id)->connection.has_value(), c.connection);
        EXPECT_EQ(store().queueEntry(downloadKey(record.id))->desired, c.stored);
        EXPECT_EQ(store().savedTransfer(record.id)->state, c.storedRecord);
    }
    // The failed record counts as admitted too: it has its row, even if it will not run.
    EXPECT_EQ(preparation->admittedCount, 3);
    // The rows belong to the root, and the child shows the same three.
    EXPECT_EQ(child.jobs().size(), 3u);
}

// The user stops the preparation while the queue entry is on its way to the store. The admission
// notices this after the write and turns entry, record and row to cancelled.
TEST_F(DownloadAdmission, AStopDuringTheWriteCancelsTheSavedRecord) {
    const TransferRecord record = planned(Record::queued);
    queueStore->gate.close();
    QCoro::Task<> admission = admit(record);
    // Waiting for the write to reach the closed gate puts the stop inside the write. Set any
    // earlier, the flag could be seen before the write began, which is a different case.
    ASSERT_TRUE(driver.runUntil([&] { return queueStore->gate.waiting() == 1; }));
    preparation->cancelledByUser = true;
    queueStore->gate.open();
    driver.finish(std::move(admission));

    const std::optional<TransferRecord> saved = store().savedTransfer(record.id);
    EXPECT_EQ(saved->state, Record::cancelled);
    EXPECT_EQ(saved->detail, "Cancelled by user. Existing partials are preserved.");
    EXPECT_EQ(store().queueEntry(downloadKey(record.id))->desired, Intent::cancelled);
    EXPECT_EQ(job(record.id)->state, Row::cancelled);
    EXPECT_FALSE(job(record.id)->connection);
    // A stop is the user's wish and no store failure, so the queue goes on; the failed write in
    // the next test pauses it.
    EXPECT_FALSE(root->queuePaused());
}

TEST_F(DownloadAdmission, AFailedWriteAsksForReviewAndPausesTheQueue) {
    const TransferRecord record = planned(Record::queued);
    // Makes the admission's write to the queue store fail.
    queueStore->failNext();
    driver.finish(admit(record));

    EXPECT_EQ(job(record.id)->state, Row::failed);
    EXPECT_EQ(job(record.id)->record.detail, notAdmitted);
    EXPECT_TRUE(root->queuePaused());
    EXPECT_EQ(root->error(),
              notAdmitted + "\n\n" + StoreFailure(StoreFailure::Case::database).description());
    // The count rises even though the entry could not be written, since the download has a row
    // that asks for review.
    EXPECT_EQ(preparation->admittedCount, 1);
    // Only the row changed; the saved record is the planner's.
    EXPECT_EQ(store().savedTransfer(record.id)->state, Record::queued);
}

// Admitting rewrites the record's state for the queue; a skipped one must
// stay cancelled, or it would come back paused and be started again.
TEST_F(DownloadAdmission, ASkippedRecordStaysCancelledAfterARestart) {
    const TransferRecord record = planned(Record::cancelled, skipped);
    driver.finish(admit(record));

    EXPECT_EQ(job(record.id)->state, Row::cancelled);
    EXPECT_FALSE(job(record.id)->connection);
    EXPECT_EQ(store().savedTransfer(record.id)->state, Record::cancelled);
    EXPECT_EQ(store().savedTransfer(record.id)->detail, skipped);
    EXPECT_EQ(store().queueEntry(downloadKey(record.id))->desired, Intent::cancelled);
    // The entry in memory is checked besides the stored one, because the two are updated
    // separately.
    EXPECT_EQ(root->transferQueue().entries().at(downloadKey(record.id)).desired,
              Intent::cancelled);

    // Resuming at launch is switched on for the restart, the setting under which a wrongly paused
    // record would start.
    plant("ResumeTransfersOnLaunch", true);
    reopen();
    restore();
    EXPECT_EQ(job(record.id)->state, Row::cancelled);
    EXPECT_EQ(job(record.id)->record.detail, skipped);
    EXPECT_EQ(store().savedTransfer(record.id)->state, Record::cancelled);
}

// Completed downloads written as the store keeps them, finishing at the
// given times.
void writeCompleted(SiteStore& store, const std::vector<std::pair<Uuid, Date>>& finished) {
    // A completed download takes two rows in the store, its record and its queue entry. They are
    // written in one call, past the workspace, which learns of them when it next restores.
    std::vector<RecordWrite> rows;
    for (const auto& [id, at] : finished) {
        const TransferRecord record = testing::downloadRecord(id, Record::completed);
        rows.push_back({std::string(recordKind::download), id.text(),
                        bytesOf(nlohmann::ordered_json(record).dump())});
        TransferQueueEntry entry;
        entry.key = downloadKey(id);
        // The time of completion is kept in the queue entry, and the age of a download is reckoned
        // from it.
        entry.completedAt = at;
        rows.push_back(SiteStore::queueRow(entry));
    }
    store.writeWork(rows);
}

class TransferHistory : public testing::QueueWorkspaceTest {
protected:
    // Trimming goes on in the background after the call that asks for it returns, so its results
    // are read after this wait.
    void trimmed() {
        ASSERT_TRUE(
            driver.runUntil([&] { return !root->trimmingHistory(); }, std::chrono::minutes(1)));
    }
    // A download has to be present in, or gone from, the rows, the queue's entries and the store
    // alike. Any disagreement fails the test, whichever answer is returned.
    bool kept(const Uuid& id) {
        const bool row = job(id) != nullptr;
        EXPECT_EQ(row, root->transferQueue().entries().contains(downloadKey(id)));
        EXPECT_EQ(row, store().savedTransfer(id).has_value());
        return row;
    }
    testing::ManualTimerSource timers;
};

// The two downloads start at 40 and 8 days. After 51 more days they are 91 and 59 days old, so a
// limit of 90 removes the first and keeps the second, and a limit of 7 then removes the second.
TEST_F(TransferHistory, TheSettingTrimsByTheDaysKept) {
    // Planted before the workspace opens, so that it starts out with 90 days and the restored
    // 40-day-old download survives.
    plant("CompletedTransferHistoryDays", std::int64_t(90));
    open(timers);
    const Uuid monthOld = Uuid::random();
    const Uuid weekOld = Uuid::random();
    writeCompleted(store(), {{monthOld, testing::daysBefore(timers.now(), 40)},
                             {weekOld, testing::daysBefore(timers.now(), 8)}});
    restore();
    ASSERT_TRUE(kept(monthOld));

    // 60 days are not offered: 90 stays, is written again and trims.
    timers.advance(std::chrono::hours(24 * 51));
    root->setCompletedTransferHistoryDays(60);
    EXPECT_EQ(root->completedTransferHistoryDays(), 90);
    trimmed();
    EXPECT_EQ(stored("CompletedTransferHistoryDays"),
              platform::PropertyListValue(std::int64_t(90)));
    EXPECT_FALSE(kept(monthOld));
    EXPECT_TRUE(kept(weekOld));

    root->setCompletedTransferHistoryDays(7);
    trimmed();
    EXPECT_FALSE(kept(weekOld));
}

// Number limits the history as well as age: one more completed download than the limit costs the
// oldest its place.
TEST_F(TransferHistory, TheOldestGoesBeyondTenThousand) {
    open(timers);
    std::vector<std::pair<Uuid, Date>> finished;
    // The times run from 1 day ago to just under 2 days ago, in steps of a ten-thousandth of a
    // day. No two are equal, the first is the newest and the last the oldest.
    for (int n = 0; n < WorkspaceModel::historyLimit; ++n)
        finished.push_back({Uuid::random(), testing::daysBefore(timers.now(), 1 + n / 10'000.0)});
    writeCompleted(store(), finished);
    // Ten thousand records take the sanitised build a while.
    QCoro::Task<> restoring = root->restoreQueue();
    ASSERT_TRUE(driver.runUntil([&] { return root->journalReady(); }, std::chrono::minutes(2)));
    ASSERT_EQ(root->jobs().size(), std::size_t(WorkspaceModel::historyLimit));

    const Uuid newest = Uuid::random();
    // Written to the store behind the workspace's back, it brings the stored number to one over
    // the limit without getting a row.
    writeCompleted(store(), {{newest, timers.now()}});
    root->trimTransferHistory();
    trimmed();
    EXPECT_FALSE(kept(finished.back().first));
    EXPECT_TRUE(kept(finished.front().first));
    // One below the limit, because the oldest row went while the newest download has no row yet.
    EXPECT_EQ(root->jobs().size(), std::size_t(WorkspaceModel::historyLimit - 1));
    EXPECT_TRUE(store().savedTransfer(newest));
}

TEST_F(TransferHistory, AStoreFailureLeavesEverythingAndSaysSo) {
    open(timers);
    const Uuid old = Uuid::random();
    // At 20 days the download survives the restore under the default setting; 20 days later it is
    // old enough to be trimmed, as the last step shows.
    writeCompleted(store(), {{old, testing::daysBefore(timers.now(), 20)}});
    restore();
    ASSERT_TRUE(kept(old));

    timers.advance(std::chrono::hours(24 * 20));
    auto other = rawDatabase();
    // A second connection takes the database's exclusive lock. It is held until the trim has
    // ended, so the trim's work on the store is bound to fail.
    other->execute("BEGIN EXCLUSIVE");
    root->trimTransferHistory();
    trimmed();
    other->execute("ROLLBACK");
    EXPECT_EQ(root->error(), "Completed transfer history could not be updated.\n\n" +
                                 StoreFailure(StoreFailure::Case::database).description());
    EXPECT_TRUE(kept(old));

    // The next trim tries again.
    root->trimTransferHistory();
    trimmed();
    EXPECT_FALSE(kept(old));
}

} // namespace
} // namespace tervalane
