/*
 * Runs the coordinator over a SiteStore in a temporary folder and compares its mirror of entries
 * with what that store holds. Admitting a transfer puts the same entry in both; the tests then ask
 * the coordinator for writes or change the store directly, so that the two drift apart. A refused
 * write must leave the coordinator usable, and a refresh must bring store and mirror together
 * again. Tasks make progress through the driver, so a result is checked only after driver.finish.
 */
#include "store/SiteStore.h"
#include "store/TransferQueueFailure.h"
#include "store/tests/QueueTesting.h"
#include "testing/MainThreadDriver.h"
#include "testing/TemporaryFolder.h"
#include "transfer/TransferQueueCoordinator.h"

#include <gtest/gtest.h>
#include <set>

namespace tervalane {
namespace {

using Intent = TransferQueueIntent;

// The coordinator over the workspace's real store on a real SQLite file.
class CoordinatorStore : public ::testing::Test {
protected:
    CoordinatorStore() {
        // The error arrives as an exception_ptr and has to be rethrown to learn its type. Only
        // TransferQueueFailure is recorded; another type would leave the callback.
        coordinator.onFailure = [this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const TransferQueueFailure& failure) {
                failures.push_back(failure.kind());
            }
        };
    }

    // The transfer is saved before it is admitted, and the entry that admit yields must equal both
    // the stored and the mirrored one. Tests therefore begin with the two in step.
    TransferQueueID admitted(bool running) {
        const Uuid id = Uuid::random();
        store->saveTransfer(testing::downloadRecord(id, TransferRecord::State::queued));
        const TransferQueueID key{TransferQueueID::Direction::download, id};
        const TransferQueueEntry entry = driver.finish(
            coordinator.admit(key, testing::ftpConnection(), std::nullopt, running, false));
        EXPECT_EQ(entry, store->queueEntry(key));
        EXPECT_EQ(coordinator.entries().at(key), entry) << "in the mirror when admit returns";
        return key;
    }

    testing::MainThreadDriver driver;
    testing::TemporaryFolder folder;
    // Needs the folder above it and is shared with the coordinator below it, so these members must
    // keep their order. Sharing lets a test write around the coordinator.
    std::shared_ptr<SiteStore> store = std::make_shared<SiteStore>(folder.path());
    TransferQueueCoordinator coordinator{TransferQueueStore::over(store)};
    std::vector<TransferQueueFailure::Case> failures;
};

TEST_F(CoordinatorStore, PauseThenQuickResumeShowsRunningThroughoutAndEndsStored) {
    const TransferQueueID id = admitted(true);
    coordinator.setIntent({id}, Intent::paused, std::nullopt, std::nullopt);
    coordinator.setIntent({id}, Intent::running, std::nullopt, std::nullopt);
    std::vector<Intent> shown;
    // Connected after both requests, so it samples only what is shown while the writes land, not
    // the brief pause before them.
    QObject::connect(&coordinator, &TransferQueueCoordinator::changed,
                     [&] { shown.push_back(coordinator.entries().at(id).desired); });
    driver.finish(coordinator.waitForWrites());

    // Without a signal the comparison below would hold as 0 equal to 0.
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(std::ranges::count(shown, Intent::running), std::ssize(shown));
    EXPECT_EQ(coordinator.entries().at(id), store->queueEntry(id));
    EXPECT_EQ(coordinator.entries().at(id).desired, Intent::running);
    EXPECT_EQ(coordinator.writes(), 0);
}

TEST_F(CoordinatorStore, StaleRevisionsFailInTheStoreAndLeaveOrderingOff) {
    const TransferQueueID id = admitted(false);
    // Another writer rewrites the entry behind the mirror's back.
    store->setQueueIntent({id}, Intent::paused, std::nullopt, "Waiting.", true);

    // The mirror still holds the entry as it was admitted, so the store refuses the change.
    // Ordering must end on this failure too, or later reorders would be refused.
    EXPECT_THROW(driver.finish(coordinator.setPriority(id, TransferQueuePriority::high)),
                 TransferQueueFailure);
    EXPECT_FALSE(coordinator.ordering());
    // An empty reorder passes the coordinator's checks; the store refuses it.
    EXPECT_THROW(driver.finish(coordinator.reorder({})), TransferQueueFailure);
    EXPECT_EQ(failures, (std::vector{TransferQueueFailure::Case::changed,
                                     TransferQueueFailure::Case::changed}));

    // Once the refresh has replaced the stale entry, the same priority change that failed above
    // goes through.
    driver.finish(coordinator.refresh(id));
    EXPECT_EQ(coordinator.entries().at(id).issue, "Waiting.");
    driver.finish(coordinator.setPriority(id, TransferQueuePriority::high));
    EXPECT_EQ(store->queueEntry(id)->priority, TransferQueuePriority::high);
    EXPECT_EQ(coordinator.entries().at(id), store->queueEntry(id));
}

TEST_F(CoordinatorStore, RefreshBringsTheStoredEntryOrItsAbsence) {
    const TransferQueueID id = admitted(false);
    coordinator.remove({id});
    EXPECT_FALSE(coordinator.entries().contains(id));
    EXPECT_TRUE(store->queueEntry(id)) << "remove leaves the store alone";

    driver.finish(coordinator.refresh(id));
    EXPECT_EQ(coordinator.entries().at(id), store->queueEntry(id));

    // An entry missing from the store is a normal answer to a refresh: the key leaves the mirror
    // and no failure is reported.
    store->removeQueueTransfer(id);
    driver.finish(coordinator.refresh(id));
    EXPECT_FALSE(coordinator.entries().contains(id));
    EXPECT_EQ(failures, std::vector<TransferQueueFailure::Case>{});
}

// The completion times and the count of order changes follow the mirror
// through every way it changes, as the dispatcher and the history check
// read them instead of every entry.
TEST_F(CoordinatorStore, CompletionsAndOrderChangesFollowTheMirror) {
    const std::uint64_t before = coordinator.orderChanges();
    const TransferQueueID first = admitted(false);
    const TransferQueueID second = admitted(false);
    EXPECT_EQ(coordinator.orderChanges(), before + 2) << "two entries came";
    EXPECT_TRUE(coordinator.completions().empty());

    const Date finished = Date::fromSecondsSinceReferenceDate(1'000'000);
    // The completion is written straight to the store, so the mirror learns of it only from the
    // refresh below.
    const std::optional<RecordWrite> completed = store->completedQueueRow(first, finished);
    ASSERT_TRUE(completed);
    store->writeWork({*completed});
    std::uint64_t seen = coordinator.orderChanges();
    driver.finish(coordinator.refresh(first));
    EXPECT_EQ(coordinator.completions(), std::multiset<Date>{finished});
    EXPECT_EQ(coordinator.orderChanges(), seen) << "a completion moves nothing";
    // The times are kept in a multiset, so a second refresh has to replace the entry's time;
    // adding it would leave the same date twice.
    driver.finish(coordinator.refresh(first));
    EXPECT_EQ(coordinator.completions(), std::multiset<Date>{finished}) << "counted once";

    driver.finish(coordinator.setPriority(second, TransferQueuePriority::high));
    EXPECT_GT(coordinator.orderChanges(), seen);

    seen = coordinator.orderChanges();
    coordinator.remove({first});
    EXPECT_TRUE(coordinator.completions().empty());
    EXPECT_GT(coordinator.orderChanges(), seen);

    // The map replaces the whole mirror: first returns with its completion time, and second, which
    // is not in the map, is gone.
    coordinator.setEntries({{first, *store->queueEntry(first)}});
    EXPECT_EQ(coordinator.completions(), std::multiset<Date>{finished});
    EXPECT_FALSE(coordinator.entries().contains(second));
}

} // namespace
} // namespace tervalane
