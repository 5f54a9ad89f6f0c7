#include "store/SiteStore.h"
#include "store/TransferQueueFailure.h"
#include "store/tests/QueueTesting.h"
#include "testing/MainThreadDriver.h"
#include "testing/TemporaryFolder.h"
#include "transfer/TransferQueueCoordinator.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using Intent = TransferQueueIntent;

// The coordinator over the workspace's real store on a real SQLite file.
class CoordinatorStore : public ::testing::Test {
protected:
    CoordinatorStore() {
        coordinator.onFailure = [this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const TransferQueueFailure& failure) {
                failures.push_back(failure.kind());
            }
        };
    }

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
    std::shared_ptr<SiteStore> store = std::make_shared<SiteStore>(folder.path());
    TransferQueueCoordinator coordinator{TransferQueueStore::over(store)};
    std::vector<TransferQueueFailure::Case> failures;
};

TEST_F(CoordinatorStore, PauseThenQuickResumeShowsRunningThroughoutAndEndsStored) {
    const TransferQueueID id = admitted(true);
    coordinator.setIntent({id}, Intent::paused, std::nullopt, std::nullopt);
    coordinator.setIntent({id}, Intent::running, std::nullopt, std::nullopt);
    std::vector<Intent> shown;
    QObject::connect(&coordinator, &TransferQueueCoordinator::changed,
                     [&] { shown.push_back(coordinator.entries().at(id).desired); });
    driver.finish(coordinator.waitForWrites());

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

    EXPECT_THROW(driver.finish(coordinator.setPriority(id, TransferQueuePriority::high)),
                 TransferQueueFailure);
    EXPECT_FALSE(coordinator.ordering());
    // An empty reorder passes the coordinator's checks; the store refuses it.
    EXPECT_THROW(driver.finish(coordinator.reorder({})), TransferQueueFailure);
    EXPECT_EQ(failures, (std::vector{TransferQueueFailure::Case::changed,
                                     TransferQueueFailure::Case::changed}));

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

    store->removeQueueTransfer(id);
    driver.finish(coordinator.refresh(id));
    EXPECT_FALSE(coordinator.entries().contains(id));
    EXPECT_EQ(failures, std::vector<TransferQueueFailure::Case>{});
}

} // namespace
} // namespace tervalane
