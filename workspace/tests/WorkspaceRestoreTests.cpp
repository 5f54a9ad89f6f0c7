/*
 * Checks how a new workspace brings back the local folder chosen in an earlier run, and how it
 * loads saved places. rememberA plays the earlier run: it chooses A, lets the store finish and
 * drops the model, so that the next start() has to read what was saved. Where timing matters,
 * holdStore blocks the store's thread, the test acts while the restore is waiting, and opening the
 * gate lets the late answer in.
 */
#include "store/RecordKinds.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <filesystem>
#include <thread>

namespace tervalane {
namespace {

using testing::LocalChoice;

const std::string restoreAccessText = "Choose your local folder again to restore access.";

// A remembered folder A, and B to choose instead.
class RestoringTheFolder : public testing::WorkspaceTest {
protected:
    RestoringTheFolder() {
        std::filesystem::create_directories(a);
        std::filesystem::create_directories(b);
        testing::writeLocalFile(a + "/kept.txt");
    }
    // The order matters. Opening the gate frees a task that a failed test may have left inside,
    // the loop waits until none is using the gate, which is destroyed with this fixture, and the
    // remaining store calls finish while the model still exists.
    ~RestoringTheFolder() override {
        gate.open();
        while (gate.waiting() > 0)
            std::this_thread::yield();
        if (root)
            testing::settleStoreCalls(driver, *root);
    }

    // Chooses A in a workspace that is then closed, as at the end of a run.
    void rememberA() {
        WorkspaceModel& first = start();
        ASSERT_EQ(LocalChoice(first, a).outcome(driver), "success");
        // The choice has to reach the store before the model is dropped, or the next run would
        // have nothing to restore.
        testing::settleStoreCalls(driver, first);
        root.reset();
    }
    // Keeps the store's one thread busy until the gate opens.
    void holdStore(WorkspaceModel& workspace) {
        // The gate must be closed before the task starts, or the task would pass straight through.
        // Once it is waiting inside, later store calls queue behind it.
        gate.close();
        workspace.storeCalls().start([this] { gate.pass(); });
        ASSERT_TRUE(driver.runUntil([&] { return gate.waiting() == 1; }));
    }
    // The folder and the saved places have separate busy flags, so both must be clear.
    void settleLocal(WorkspaceModel& workspace) {
        ASSERT_TRUE(driver.runUntil(
            [&] { return !workspace.localBusy() && !workspace.localPlacesBusy(); }));
    }

    const std::string a = folder.file("A");
    const std::string b = folder.file("B");
    testing::WorkerGate gate;
};

TEST_F(RestoringTheFolder, TheNextLaunchShowsTheRememberedFolderOnce) {
    rememberA();
    WorkspaceModel& workspace = start();
    driver.finish(workspace.restoreFolderOnce());
    settleLocal(workspace);
    EXPECT_EQ(workspace.localRoot(), a);
    EXPECT_EQ(workspace.localDirectory(), a);
    EXPECT_EQ(workspace.localLease(), a);
    ASSERT_EQ(workspace.localRows().size(), 1u);
    EXPECT_EQ(workspace.localRows()[0].name(), "kept.txt");
    EXPECT_TRUE(workspace.localPlacesReady());
    EXPECT_TRUE(workspace.savedLocalPlaces().empty());
    EXPECT_EQ(workspace.error(), std::nullopt);

    ASSERT_EQ(LocalChoice(workspace, b).outcome(driver), "success");
    // A second call must do nothing; otherwise it could put the remembered folder back over B.
    driver.finish(workspace.restoreFolderOnce());
    settleLocal(workspace);
    EXPECT_EQ(workspace.localRoot(), b);
}

TEST_F(RestoringTheFolder, WithRememberingOffNothingIsReadButPlacesLoad) {
    rememberA();
    // Planted before start(), so the new model finds remembering turned off.
    plant("RememberLocalFolder", false);
    WorkspaceModel& workspace = start();
    ASSERT_FALSE(workspace.rememberFolder());
    driver.finish(workspace.restoreFolderOnce());
    settleLocal(workspace);
    EXPECT_EQ(workspace.localRoot(), std::nullopt);
    EXPECT_TRUE(workspace.localPlacesReady());
    EXPECT_EQ(workspace.error(), std::nullopt);
}

TEST_F(RestoringTheFolder, AFolderReplacedAtItsPathAsksOnceToChooseAgain) {
    rememberA();
    // The path exists again but the folder is a new one, so a matching path is not enough to
    // restore it.
    std::filesystem::remove_all(a);
    std::filesystem::create_directories(a);
    WorkspaceModel& workspace = start();
    driver.finish(workspace.restoreFolderOnce());
    EXPECT_EQ(workspace.error(), restoreAccessText);
    EXPECT_EQ(workspace.localRoot(), std::nullopt);

    // Clears the message to show that the second call does not raise it again.
    workspace.setError(std::nullopt);
    driver.finish(workspace.restoreFolderOnce());
    EXPECT_EQ(workspace.error(), std::nullopt);
}

TEST_F(RestoringTheFolder, AFolderChosenWhileTheStoreAnswersWins) {
    rememberA();
    WorkspaceModel& workspace = start();
    holdStore(workspace);
    QCoro::Task<void> restoring = workspace.restoreFolderOnce();
    // B is chosen while the restore is still held up, so the answer about A arrives last and must
    // be discarded.
    ASSERT_EQ(LocalChoice(workspace, b).outcome(driver), "success");
    gate.open();
    driver.finish(std::move(restoring));
    settleLocal(workspace);
    EXPECT_EQ(workspace.localRoot(), b);
    EXPECT_EQ(workspace.localDirectory(), b);
    EXPECT_EQ(workspace.localLease(), b);
    EXPECT_EQ(workspace.error(), std::nullopt);
}

TEST_F(RestoringTheFolder, AWindowClosedFirstShowsNothing) {
    rememberA();
    // With A gone, a restore would normally ask to choose again. The missing error therefore shows
    // that the closed window was respected.
    std::filesystem::remove_all(a);
    WorkspaceModel& workspace = start();
    holdStore(workspace);
    QCoro::Task<void> restoring = workspace.restoreFolderOnce();
    workspace.setClosedWindow(true);
    gate.open();
    driver.finish(std::move(restoring));
    EXPECT_EQ(workspace.error(), std::nullopt);
    EXPECT_EQ(workspace.localRoot(), std::nullopt);
}

TEST_F(RestoringTheFolder, AFailedLoadKeepsThePlacesAndSaysSo) {
    WorkspaceModel& workspace = start();
    // An unreadable record makes the whole load fail: the places are not marked ready.
    rawDatabase()->insert(std::string(recordKind::localPlace), "broken", "not json");
    workspace.reloadSavedLocalPlaces();
    settleLocal(workspace);
    EXPECT_FALSE(workspace.localPlacesReady());
    ASSERT_TRUE(workspace.error());
    // Only the beginning is compared, because further text may follow the blank line.
    EXPECT_TRUE(workspace.error()->starts_with(
        "Saved Local Places could not be loaded. Their contents were preserved. Use Go > Saved "
        "Local Places > Reload Saved Places to try again.\n\n"));
}

} // namespace
} // namespace tervalane
