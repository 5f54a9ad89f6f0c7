/*
 * Exercises the bond between a root workspace and the children registered on it. Children work
 * with the root's store, transfer queue and store calls, take over its values when registered, and
 * follow its later changes, while some settings and busy flags belong to one window. A test starts
 * the root, registers children, changes one side and reads the other. Except where a queue write
 * has to run, nothing drives the event loop between the change and the checks, so a change that
 * arrived late would fail them.
 */
#include "platform/tests/PropertyListPrinting.h"
#include "store/RecordKinds.h"
#include "store/StoreFailure.h"
#include "store/tests/QueueTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

namespace tervalane {
namespace {

using platform::PropertyListValue;

class WorkspaceOwnership : public testing::WorkspaceTest {};

TEST_F(WorkspaceOwnership, ChildrenShareTheRootsObjectsAndStartWithItsValues) {
    WorkspaceModel& workspace = start();
    workspace.setQueuePaused(true);
    workspace.setRecentConnections({{TransferProtocol::ftp, "files.example.com", 21}});
    const Uuid row = Uuid::random();
    DownloadJob job;
    job.record = testing::downloadRecord(row, TransferRecord::State::queued);
    workspace.setJobs({job});
    WorkspaceModel& child = workspace.registerChild();
    WorkspaceModel& other = workspace.registerChild();

    // These hold right after registration, so the child took over values that were set on the root
    // before it existed.
    EXPECT_TRUE(child.queuePaused());
    EXPECT_EQ(child.recentConnections(), workspace.recentConnections());
    ASSERT_EQ(child.jobs().size(), 1u);
    EXPECT_EQ(child.jobs().front().id(), row);
    // The root changes after registration. The children must follow at once, so a child that only
    // copied the values when it was created would fail here.
    workspace.setJobs({});
    workspace.setQueuePaused(false);
    EXPECT_TRUE(child.jobs().empty());
    EXPECT_FALSE(other.queuePaused());
    EXPECT_EQ(&child.root(), &workspace);
    // Pointers and addresses are compared, not contents, so a child with an equal store or queue
    // of its own would fail.
    EXPECT_EQ(child.store(), workspace.store());
    EXPECT_EQ(&child.transferQueue(), &workspace.transferQueue());
    EXPECT_EQ(&child.storeCalls(), &workspace.storeCalls());
    EXPECT_NE(child.windowID(), other.windowID());
    EXPECT_NE(&child.worker(), &other.worker());
    EXPECT_EQ(workspace.childWindows().size(), 2u);
    EXPECT_EQ(workspace.childWindows().at(child.windowID()).get(), &child);
}

TEST_F(WorkspaceOwnership, AChildEndsWithTheRootsDisplaySettingsAlsoInTheFile) {
    WorkspaceModel& workspace = start();
    workspace.setShowHidden(true);
    // This makes sure the setter wrote true, so that the false planted next really contradicts the
    // root.
    ASSERT_EQ(stored("ShowHiddenFiles"), PropertyListValue(true));
    // Another writer leaves the key disagreeing with the root.
    plant("ShowHiddenFiles", false);

    WorkspaceModel& child = workspace.registerChild();
    // The child shows true although the file said false when it was registered, so the root's
    // value wins. The key is true again afterwards, so file and windows agree.
    EXPECT_TRUE(child.showHidden());
    EXPECT_EQ(stored("ShowHiddenFiles"), PropertyListValue(true));
}

TEST_F(WorkspaceOwnership, DisplaySettingsReachEveryChildBeforeTheSetterReturns) {
    WorkspaceModel& workspace = start();
    WorkspaceModel& first = workspace.registerChild();
    WorkspaceModel& second = workspace.registerChild();
    std::vector<std::int64_t> seenInSetter;
    // The slot runs while setBrowserTextSize is still on the stack and reads both children there.
    // Exactly {16, 16} means they already had the new size and that the signal came once; a second
    // emission would leave four entries.
    QObject::connect(&workspace, &WorkspaceModel::browserTextSizeChanged, [&] {
        seenInSetter.push_back(first.browserTextSize());
        seenInSetter.push_back(second.browserTextSize());
    });

    workspace.setBrowserTextSize(16);
    workspace.setFoldersFirst(false);
    workspace.setShowLocalBrowser(false);
    workspace.setBandwidthKiB(500);
    workspace.setStallSeconds(90);

    EXPECT_EQ(seenInSetter, (std::vector<std::int64_t>{16, 16}));
    for (WorkspaceModel* child : {&first, &second}) {
        EXPECT_EQ(child->browserTextSize(), 16);
        EXPECT_FALSE(child->foldersFirst());
        EXPECT_TRUE(child->showLocalBrowser()) << "each window keeps its own";
        // Bandwidth and stall time stay with each window: the root now has 500 and 90, yet the
        // children keep 0 and 60.
        EXPECT_EQ(child->bandwidthKiB(), 0);
        EXPECT_EQ(child->stallSeconds(), 60);
    }
}

TEST_F(WorkspaceOwnership, ReleasingAChildChangesNothingOnTheRoot) {
    WorkspaceModel& workspace = start();
    WorkspaceModel& child = workspace.registerChild();
    // The ID is copied now because the child must not be touched once releaseChild has run.
    const Uuid id = child.windowID();
    workspace.setLastFocusedWorkspace(&child);
    child.setBrowserTextSize(12);
    child.setQueuePaused(true);
    child.setError("Only the child's.");
    int rootChanges = 0;
    QObject::connect(&workspace, &WorkspaceModel::browserTextSizeChanged, [&] { ++rootChanges; });

    workspace.releaseChild(id);
    EXPECT_TRUE(workspace.childWindows().empty());
    EXPECT_EQ(workspace.lastFocusedWorkspace(), nullptr);
    // The child's 12 did not travel up: sizes go from the root to its children and not back, so
    // the root still has the 13 it began with.
    EXPECT_EQ(workspace.browserTextSize(), 13);
    EXPECT_FALSE(workspace.queuePaused());
    EXPECT_EQ(workspace.error(), std::nullopt);
    EXPECT_EQ(rootChanges, 0);
    // The released child's subscriptions are gone with it.
    workspace.setBrowserTextSize(14);
    workspace.setQueuePaused(true);
    // The one change counted is the root's own step to 14. The child's 12 and the release added
    // none, and pausing does not raise this signal.
    EXPECT_EQ(rootChanges, 1);
}

TEST_F(WorkspaceOwnership, AFailedQueueWriteIsOnDiskThenPausesAndShowsWhy) {
    WorkspaceModel& workspace = start();
    WorkspaceModel& child = workspace.registerChild();
    const Uuid id = Uuid::random();
    workspace.store()->saveTransfer(testing::downloadRecord(id, TransferRecord::State::queued));
    const TransferQueueID key{TransferQueueID::Direction::download, id};
    // The entry is admitted before the triggers exist, so this write succeeds and only the later
    // intent changes fail.
    driver.finish(
        workspace.transferQueue().admit(key, testing::ftpConnection(), std::nullopt, true, false));
    auto raw = rawDatabase();
    // Both statements are blocked so that the write fails whichever one the store uses. The WHEN
    // clause limits the failure to queue entries, which leaves other records writable.
    for (const char* event : {"INSERT", "UPDATE"})
        raw->execute(std::string("CREATE TRIGGER fail_") + event + " BEFORE " + event +
                     " ON records WHEN NEW.kind='" + std::string(recordKind::queueEntry) +
                     "' BEGIN SELECT RAISE(ABORT,'injected'); END");

    const std::string message = "The queue change could not be saved. The queue is paused.\n\n" +
                                StoreFailure(StoreFailure::Case::database).description();
    bool keyWrittenFirst = false;
    // The slot opens the preference file separately at the moment the pause is announced. It finds
    // the key only if it was written before the signal, an order the final state could not show.
    QObject::connect(&workspace, &WorkspaceModel::queuePausedChanged, [&] {
        platform::PreferenceDomain file(platform::PreferenceDomain::standardFolder(),
                                        platform::PreferenceDomain::applicationIdentifier);
        keyWrittenFirst = file.value("QueueRecoveryNeedsReview") == PropertyListValue(true);
    });
    auto first = workspace.transferQueue().setIntent({key}, TransferQueueIntent::paused,
                                                     std::nullopt, std::nullopt);
    // The assertion ends the test if the change never finishes, so result() is read only from a
    // finished task.
    ASSERT_TRUE(driver.runUntil([&] { return first.finished(); }));
    EXPECT_FALSE(first.result().succeeded());
    EXPECT_TRUE(keyWrittenFirst);
    EXPECT_TRUE(workspace.queuePaused());
    EXPECT_TRUE(child.queuePaused());
    EXPECT_EQ(workspace.error(), message);

    // Already paused: stays paused and the new message replaces the old text.
    workspace.setError("An earlier problem.");
    // The triggers are still in place, so this change fails as well, although it asks for the
    // opposite intent.
    auto second = workspace.transferQueue().setIntent({key}, TransferQueueIntent::running,
                                                      std::nullopt, std::nullopt);
    ASSERT_TRUE(driver.runUntil([&] { return second.finished(); }));
    EXPECT_TRUE(workspace.queuePaused());
    EXPECT_EQ(workspace.error(), message);
}

TEST_F(WorkspaceOwnership, ABusyFlagChangeTellsTheRootAndTheOtherWindowsOnce) {
    WorkspaceModel& workspace = start();
    WorkspaceModel& first = workspace.registerChild();
    WorkspaceModel& second = workspace.registerChild();
    std::map<WorkspaceModel*, int> changes;
    // The map starts a workspace at 0 on first use, so a window that was never told shows up as 0
    // in the checks below.
    for (WorkspaceModel* one : {&workspace, &first, &second})
        QObject::connect(one, &WorkspaceModel::changed, [&changes, one] { ++changes[one]; });

    first.setUploading(true);
    // Setting the value it already has must announce nothing, so two calls still leave each count
    // at 1.
    first.setUploading(true);
    EXPECT_EQ(changes[&workspace], 1);
    EXPECT_EQ(changes[&second], 1);
    EXPECT_EQ(changes[&first], 1) << "its own change only";

    changes.clear();
    workspace.setPreviewBusy(true);
    EXPECT_EQ(changes[&first], 1);
    EXPECT_EQ(changes[&second], 1);
    EXPECT_EQ(changes[&workspace], 1);
}

} // namespace
} // namespace tervalane
