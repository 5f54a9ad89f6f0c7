/*
 * Checks how saving and stopping an upload keep the batch record and its queue entry in step. The
 * fixture stores one batch that is in the middle of uploading, and the tests act on it through
 * saveUploadCheckpoint and markUploadStopped. A completed batch gets a queue entry if it has none,
 * and a stop is weighed against the intent the user has set in the entry. Stops with an unsuitable
 * state or for an unknown batch are refused, and a completed batch stays as it is.
 */
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "store/tests/QueueTesting.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/UploadCheckpoints.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using Json = nlohmann::ordered_json;
using Intent = TransferQueueIntent;

// The members depend on each other in declaration order: the store opens inside the folder, and
// key is built from id. The constructor body then runs on a ready store.
class UploadCheckpoints : public ::testing::Test {
protected:
    UploadCheckpoints() {
        // Sets the next queue order to 4, so the first entry created must get 4 and leave 5
        // behind.
        store.writeWork({SiteStore::queueControlRow({4, false})});
        // The progress keys are put into the raw record by hand, because encoding an UploadBatch
        // would leave them out. The stop test needs them there to show that they are removed.
        store.put(
            recordKind::upload, id.text(),
            bytesOf(testing::with(testing::uploadBatch(id, "Uploading"), {{"progressID", "P-1"},
                                                                          {"activeName", "a.txt"},
                                                                          {"activeSize", 10},
                                                                          {"progress", 0.5}})
                        .dump()));
    }
    UploadBatch storedBatch() {
        return Json::parse(*store.record(recordKind::upload, id.text())).get<UploadBatch>();
    }
    // The batch's entry, with the user's intent.
    TransferQueueEntry queued(Intent desired) {
        store.admitQueueTransfer(key, testing::ftpConnection(), std::nullopt, true, true);
        store.setQueueIntent({key}, desired, std::nullopt, "Waiting.", true);
        return *store.queueEntry(key);
    }
    // Gives the kind of the store failure, or nothing if the stop went through.
    std::optional<StoreFailure::Case> stopFailure(const std::string& state) {
        try {
            markUploadStopped(store, id, state, "Stopped.");
        } catch (const StoreFailure& failure) {
            return failure.kind();
        }
        return std::nullopt;
    }

    testing::TemporaryFolder folder;
    SiteStore store{folder.path()};
    Uuid id = Uuid::random();
    TransferQueueID key{TransferQueueID::Direction::upload, id};
};

TEST_F(UploadCheckpoints, CompletedBatchWithoutEntryGetsOneAndItsItemsReplaceTheOldOnes) {
    const std::string items = recordKind::uploadItems(id);
    // The old item has number 7 and the new one number 0, so the new row cannot simply overwrite
    // it; the old one must really be removed.
    store.put(items, recordKind::uploadItemID(7), bytesOf(R"({"old":true})"));
    UploadBatch batch = storedBatch();
    batch.state = "Completed";
    // Taken before the save, as a lower bound for the completion time the store records.
    const Date before = Date::now();
    saveUploadCheckpoint(store, batch, {{items, recordKind::uploadItemID(0), bytesOf("{}")}},
                         items);

    const std::optional<TransferQueueEntry> entry = store.queueEntry(key);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->order, 4);
    // A finished batch has nothing left to run, so its new entry is paused.
    EXPECT_EQ(entry->desired, Intent::paused);
    ASSERT_TRUE(entry->completedAt);
    EXPECT_GE(*entry->completedAt, before);
    EXPECT_EQ(store.queueControl().nextOrder, 5);
    EXPECT_EQ(storedBatch().state, "Completed");
    EXPECT_EQ(store.records(items),
              (std::vector<StoredRecord>{{recordKind::uploadItemID(0), bytesOf("{}")}}));
}

TEST_F(UploadCheckpoints, StoppingFollowsTheUsersIntent) {
    struct Case {
        const char* state;
        Intent entryBefore;
        const char* storedState;
        std::string storedDetail;
        Intent entryAfter;
    };
    // A cancelled intent wins over the requested state and brings its own detail text. Otherwise
    // the requested state is stored with the given detail: Needs Review sets a running entry to
    // paused, Cancelled sets a paused one to cancelled, and Paused leaves the running intent
    // alone.
    const Case cases[] = {
        {"Paused", Intent::cancelled, "Cancelled", cancelledDetail, Intent::cancelled},
        {"Needs Review", Intent::running, "Needs Review", "Stopped.", Intent::paused},
        {"Needs Review", Intent::cancelled, "Cancelled", cancelledDetail, Intent::cancelled},
        {"Cancelled", Intent::paused, "Cancelled", "Stopped.", Intent::cancelled},
        {"Paused", Intent::running, "Paused", "Stopped.", Intent::running},
    };
    // The cases share one batch and one entry, so a round begins with the record the last one
    // left; queued sets the intent anew.
    for (const Case& c : cases) {
        const TransferQueueEntry before = queued(c.entryBefore);
        const UploadBatch stopped = markUploadStopped(store, id, c.state, "Stopped.");
        EXPECT_EQ(stopped.state, c.storedState) << c.state;
        EXPECT_EQ(stopped.details, c.storedDetail) << c.state;
        const UploadBatch stored = storedBatch();
        EXPECT_EQ(stored.state, c.storedState) << c.state;
        // Read as plain JSON, since a decoded batch would not tell whether the progress keys are
        // still in the record.
        const Json written = Json::parse(*store.record(recordKind::upload, id.text()));
        for (const char* progress : {"progressID", "activeName", "activeSize", "progress"})
            EXPECT_FALSE(written.contains(progress)) << progress;
        EXPECT_EQ(written["directory"], "/incoming") << "other keys stay";
        EXPECT_TRUE(written["plan"].contains("grant")) << "the plan stays whole";

        // The revision must stay the same in exactly one case, the pause of a running entry. In
        // the first case the intent is cancelled before and after, yet the revision still has to
        // move.
        const TransferQueueEntry after = *store.queueEntry(key);
        EXPECT_EQ(after.desired, c.entryAfter) << c.state;
        EXPECT_EQ(after.issue, "Waiting.") << "a stop keeps the issue";
        // "Paused" writes no queue row.
        EXPECT_EQ(after.revision == before.revision,
                  std::string(c.state) == "Paused" && c.entryBefore != Intent::cancelled)
            << c.state;
    }
}

TEST_F(UploadCheckpoints, StopRefusesOtherStatesAndLeavesACompletedBatch) {
    // Completed and Uploading are not states to stop in. The refusal must come before a write, so
    // the batch still reads Uploading afterwards.
    EXPECT_EQ(stopFailure("Completed"), StoreFailure::Case::invalidRecord);
    EXPECT_EQ(stopFailure("Uploading"), StoreFailure::Case::invalidRecord);
    EXPECT_EQ(storedBatch().state, "Uploading");

    UploadBatch batch = storedBatch();
    batch.state = "Completed";
    // Saving the completed batch also creates its queue entry, which the next line relies on when
    // it reads the entry without a check.
    saveUploadCheckpoint(store, batch, {}, std::nullopt);
    const TransferQueueEntry entry = *store.queueEntry(key);
    const Bytes stored = *store.record(recordKind::upload, id.text());
    // Here the call does not fail: it returns the completed batch, and both the stored bytes and
    // the entry stay identical.
    EXPECT_EQ(markUploadStopped(store, id, "Cancelled", "Stopped.").state, "Completed");
    EXPECT_EQ(*store.record(recordKind::upload, id.text()), stored);
    EXPECT_EQ(*store.queueEntry(key), entry);

    // The helper uses id, so this points it at a batch that was not stored; key still refers to
    // the old one.
    id = Uuid::random();
    EXPECT_EQ(stopFailure("Paused"), StoreFailure::Case::invalidRecord) << "no such batch";
}

} // namespace
} // namespace tervalane
