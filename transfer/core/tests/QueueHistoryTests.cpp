/*
 * Checks how finished transfers are trimmed from the queue history and how missing queue entries
 * are rebuilt, with a SiteStore in a temporary folder. The fixture's helpers write a transfer
 * record and its queue entry under one ID, and stored() then confirms that the two stay or go
 * together. Trim and restore take the current time as an argument, so the tests pass a fixed
 * instant and count ages back from it.
 */
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "store/tests/QueueTesting.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/QueueHistory.h"

#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <memory>

namespace tervalane {
namespace {

using Json = nlohmann::ordered_json;
using Direction = TransferQueueID::Direction;
const Date now = Date::fromSecondsSinceReferenceDate(800'000'000);

// A day is a flat 86,400 seconds: daysAgo(40) is 3,456,000 seconds before now, that is
// 796,544,000. Fractions of a day work too.
Date daysAgo(double days) {
    return Date::fromSecondsSinceReferenceDate(now.secondsSinceReferenceDate() - days * 86'400);
}

// Gives the failure's kind, or nullopt when the action returns normally. Exceptions of other types
// pass through and fail the test.
template <class Action> std::optional<StoreFailure::Case> storeFailureOf(Action&& action) {
    try {
        action();
    } catch (const StoreFailure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

// IDs whose text sorts by n.
Uuid numbered(int n) {
    // A UUID's text has 36 characters, and one more holds the terminating zero. The zero padding
    // to twelve digits is what makes text order agree with number order for the small n used here.
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", n);
    return *Uuid::parse(text);
}

class QueueHistory : public ::testing::Test {
protected:
    void writeEntry(const TransferQueueID& key, std::optional<Date> completedAt,
                    std::int64_t order = 0) {
        TransferQueueEntry entry;
        entry.key = key;
        entry.order = order;
        entry.completedAt = completedAt;
        store->writeWork({SiteStore::queueRow(entry)});
    }
    TransferQueueID completedDownload(Date finished, bool commitPending = false,
                                      Uuid id = Uuid::random()) {
        TransferRecord record = testing::downloadRecord(id, TransferRecord::State::completed);
        if (commitPending)
            record.commitPending = true;
        store->saveTransfer(record);
        const TransferQueueID key{Direction::download, id};
        writeEntry(key, finished);
        return key;
    }
    TransferQueueID completedUpload(Date finished, bool withPlan) {
        const Uuid id = Uuid::random();
        Json batch = testing::uploadBatch(id, "Completed");
        // An upload that still has its plan may be resumed, so a trim keeps it; dropping the key
        // turns the batch into plain history that can be removed.
        if (!withPlan)
            batch.erase("plan");
        store->put(recordKind::upload, id.text(), bytesOf(batch.dump()));
        const TransferQueueID key{Direction::upload, id};
        writeEntry(key, finished);
        return key;
    }
    // Looks the key up both as a queue entry and as a record of the matching kind. A mismatch is
    // reported as a test failure, and the entry's presence is returned either way.
    bool stored(const TransferQueueID& key) {
        const bool entry = store->queueEntry(key).has_value();
        const bool record = store
                                ->record(key.direction == Direction::download ? recordKind::download
                                                                              : recordKind::upload,
                                         key.id.text())
                                .has_value();
        EXPECT_EQ(entry, record) << "a transfer and its entry go together";
        return entry;
    }

    testing::TemporaryFolder folder;
    // Held by pointer so that a test can swap in a fresh store. It is declared after folder and
    // therefore destroyed before it.
    std::unique_ptr<SiteStore> store = std::make_unique<SiteStore>(folder.path());
};

TEST_F(QueueHistory, TrimsByAgeAndCountAtEverySetting) {
    struct Case {
        int days;
        int limit;
        std::vector<double> removedAges;
    };
    // A transfer goes when it is too old or when enough newer ones fill the limit. With 30 days
    // and limit 2, age 40 is too old and age 3 is the third newest, so 1 and 2 stay. With 90 days
    // and limit 3 nothing is too old, but 40 is the fourth. Limit 0 clears the whole history.
    const Case cases[] = {
        {30, 2, {3, 40}}, {30, 10'000, {40}}, {7, 10'000, {40}},
        {90, 10'000, {}}, {90, 3, {40}},      {7, 0, {1, 2, 3, 40}},
    };
    for (const Case& c : cases) {
        testing::TemporaryFolder caseFolder;
        store = std::make_unique<SiteStore>(caseFolder.path());
        std::map<double, TransferQueueID> byAge;
        for (double age : {1.0, 2.0, 3.0, 40.0})
            byAge.emplace(age, completedDownload(daysAgo(age)));

        // The check made before reading any record agrees with the trim.
        EXPECT_EQ(queueHistoryMayTrim(store->queueEntries(), c.days, now, c.limit),
                  !c.removedAges.empty())
            << c.days << " days, limit " << c.limit;
        const auto removed = trimCompletedQueueHistory(*store, c.days, now, c.limit);
        std::unordered_set<TransferQueueID> expected;
        // The ages are whole numbers, which a double holds exactly, so looking them up as map keys
        // finds the entries written above.
        for (double age : c.removedAges)
            expected.insert(byAge.at(age));
        EXPECT_EQ(removed, expected) << c.days << " days, limit " << c.limit;
        for (const auto& [age, key] : byAge)
            EXPECT_EQ(stored(key), !expected.contains(key)) << age << " days old";
    }
}

TEST_F(QueueHistory, RefusesOtherSettings) {
    // The limits 10'001 and -1 lie just outside the accepted range, whose ends 0 and 10'000 are
    // used in the test above. The periods 14 and 0 are refused although the limits beside them are
    // fine.
    for (auto [days, limit] : {std::pair{14, 100}, {30, 10'001}, {30, -1}, {0, 10}})
        EXPECT_EQ(storeFailureOf([&] { trimCompletedQueueHistory(*store, days, now, limit); }),
                  StoreFailure::Case::invalidRecord)
            << days << " " << limit;
}

TEST_F(QueueHistory, KeepsWorkThatMayGoOnAndBreaksTiesByID) {
    const TransferQueueID publishing = completedDownload(daysAgo(40), true);
    const TransferQueueID planned = completedUpload(daysAgo(40), true);
    const TransferQueueID finishedUpload = completedUpload(daysAgo(40), false);
    // The entry carries a completion time but its record is paused. The record's state decides, so
    // this transfer stays even at 50 days old.
    const TransferQueueID notCompletedYet{Direction::download, Uuid::random()};
    store->saveTransfer(testing::downloadRecord(notCompletedYet.id, TransferRecord::State::paused));
    writeEntry(notCompletedYet, daysAgo(50));

    EXPECT_EQ(trimCompletedQueueHistory(*store, 30, now, 10'000),
              std::unordered_set{finishedUpload});
    EXPECT_TRUE(stored(publishing));
    EXPECT_TRUE(stored(planned));
    EXPECT_TRUE(stored(notCompletedYet));

    // Both finish at the same instant and the limit leaves room for one. The lower ID wins, and
    // writing the higher one first shows that insertion order plays no part.
    const TransferQueueID second = completedDownload(daysAgo(1), false, numbered(2));
    const TransferQueueID first = completedDownload(daysAgo(1), false, numbered(1));
    EXPECT_EQ(trimCompletedQueueHistory(*store, 30, now, 1), std::unordered_set{second});
    EXPECT_TRUE(stored(first));
    // Repeating the trim finds nothing more to remove, so the choice between equal times is
    // stable.
    EXPECT_EQ(trimCompletedQueueHistory(*store, 30, now, 1), std::unordered_set<TransferQueueID>{});
}

// An upload record that cannot be read is no history to trim, and must not
// keep the rest of the history from being trimmed.
TEST_F(QueueHistory, LeavesUnreadableUploadsAsTheyAre) {
    const TransferQueueID old = completedDownload(daysAgo(40));
    const TransferQueueID otherID{Direction::upload, Uuid::random()};
    const TransferQueueID notJSON{Direction::upload, Uuid::random()};
    // This JSON is well formed, but the batch inside names a different ID than the key it is
    // stored under. The other record breaks off in the middle of an object.
    store->put(recordKind::upload, otherID.id.text(),
               bytesOf(testing::uploadBatch(Uuid::random(), "Completed").dump()));
    store->put(recordKind::upload, notJSON.id.text(), bytesOf("{\"id\":"));
    for (const TransferQueueID& unreadable : {otherID, notJSON})
        writeEntry(unreadable, daysAgo(40));

    EXPECT_EQ(trimCompletedQueueHistory(*store, 30, now, 10'000), std::unordered_set{old});
    EXPECT_TRUE(stored(otherID));
    EXPECT_TRUE(stored(notJSON));
}

TEST_F(QueueHistory, RestoreGivesMissingEntriesInCreationOrder) {
    // The stored control says that 5 is the next free order and that the queue was paused by hand.
    // New entries are numbered from 5, and the pause has to survive the restore.
    store->writeWork({SiteStore::queueControlRow({5, true})});
    // Kept, completed without a time, and one whose transfer is gone.
    TransferRecord kept = testing::downloadRecord(Uuid::random(), TransferRecord::State::paused);
    TransferRecord finished =
        testing::downloadRecord(Uuid::random(), TransferRecord::State::completed);
    const TransferQueueID orphan{Direction::upload, Uuid::random()};
    writeEntry({Direction::download, kept.id}, std::nullopt, 1);
    writeEntry({Direction::download, finished.id}, std::nullopt, 2);
    writeEntry(orphan, std::nullopt, 3);
    // Copied before the restore so that the whole entry can be compared afterwards, not just its
    // order.
    const TransferQueueEntry keptBefore = *store->queueEntry({Direction::download, kept.id});

    // Two created at the same instant, given in reverse ID order.
    TransferRecord later = testing::downloadRecord(numbered(2), TransferRecord::State::queued);
    TransferRecord earlier = testing::downloadRecord(numbered(1), TransferRecord::State::queued);
    later.created = earlier.created = Date::fromSecondsSinceReferenceDate(700'000'000);
    // Created after the two downloads, so it is numbered behind them: creation order runs across
    // both directions rather than separately for each.
    UploadBatch uploaded = testing::uploadBatch(Uuid::random(), "Completed").get<UploadBatch>();
    uploaded.created = Date::fromSecondsSinceReferenceDate(750'000'000);

    const TransferQueueSnapshot snapshot =
        restoreQueueMetadata(*store, {kept, finished, later, earlier}, {uploaded}, now);

    // at() throws when the entry is missing, so a lost entry ends the test instead of being
    // compared as an empty one.
    const auto entry = [&](Direction direction, const Uuid& id) {
        return snapshot.entries.at({direction, id});
    };
    // The equal creation times are settled by ID, not by position in the argument list:
    // numbered(1) gets 5, numbered(2) gets 6 and the upload gets 7, which leaves 8 as the next
    // order.
    EXPECT_EQ(entry(Direction::download, earlier.id).order, 5);
    EXPECT_EQ(entry(Direction::download, later.id).order, 6);
    const TransferQueueEntry upload = entry(Direction::upload, uploaded.id);
    EXPECT_EQ(upload.order, 7);
    EXPECT_EQ(upload.completedAt, now);
    EXPECT_EQ(upload.desired, TransferQueueIntent::paused);
    EXPECT_EQ(entry(Direction::download, finished.id).completedAt, now);
    EXPECT_EQ(entry(Direction::download, kept.id), keptBefore);
    EXPECT_TRUE(snapshot.entries.contains(orphan));
    // Three entries were there before, the orphan among them, and three were added. Restoring does
    // not drop an entry whose transfer is missing.
    EXPECT_EQ(snapshot.entries.size(), 6u);
    EXPECT_EQ(snapshot.nextOrder, 8);
    EXPECT_TRUE(snapshot.manuallyPaused);
    EXPECT_EQ(store->queueEntries(), snapshot.entries);
    EXPECT_EQ(store->queueControl(), (TransferQueueControl{8, true}));

    // Nothing is missing any more: nothing is written.
    const auto before = store->queueEntries();
    const TransferQueueSnapshot again =
        restoreQueueMetadata(*store, {kept, finished, later, earlier}, {uploaded}, now);
    EXPECT_EQ(again.entries, before);
    EXPECT_EQ(store->queueEntries(), before);
    EXPECT_EQ(store->queueControl().nextOrder, 8);
}

TEST_F(QueueHistory, RestoreAtTheLastOrderWritesNothing) {
    store->writeWork(
        {SiteStore::queueControlRow({std::numeric_limits<std::int64_t>::max(), false})});
    TransferRecord first = testing::downloadRecord(Uuid::random(), TransferRecord::State::queued);
    // The counter already stands at the largest 64-bit value, so there is no following number to
    // store once an order is handed out. The restore has to fail before it writes a row, not after
    // adding the entry.
    EXPECT_EQ(storeFailureOf([&] { restoreQueueMetadata(*store, {first}, {}, now); }),
              StoreFailure::Case::invalidRecord);
    EXPECT_TRUE(store->queueEntries().empty());
}

} // namespace
} // namespace tervalane
