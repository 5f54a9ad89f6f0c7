/*
 * Feeds path and sleep reports by hand into workspaces that watch them, and checks which
 * workspaces change, how often changed() is raised, and that a freed child is left alone. Reports
 * are handled in a later turn of the event loop, so a test must drain the driver between a report
 * and the check of its effect. The root and its children each watch for themselves, but a child's
 * change also makes the root redraw.
 */
#include "workspace/tests/MonitoringTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <map>

namespace tervalane {
namespace {

// A root over a real store whose monitoring reads watchers the test drives.
class WorkspaceMonitoring : public testing::WorkspaceTest {
protected:
    WorkspaceMonitoring() { start(); }

    // Counts changed() of each workspace from now on.
    void countChanges(WorkspaceModel& workspace) {
        // The workspace is also the receiver, so the connection ends with it. Counts are keyed by
        // address, and a workspace without any change reads as 0.
        QObject::connect(&workspace, &WorkspaceModel::changed, &workspace,
                         [this, one = &workspace] { ++changes[one]; });
    }

    testing::InjectedSources sources{folder.path()};
    std::map<const WorkspaceModel*, int> changes;
};

TEST_F(WorkspaceMonitoring, OnlineChangesOnlyOnARealChangeAndTellsTheOtherWorkspaces) {
    WorkspaceModel& child = root->registerChild();
    sources.watch(child);
    EXPECT_TRUE(child.watching());
    countChanges(*root);
    countChanges(child);

    // Online from the start, so a usable path changes nothing.
    sources.path.report(true);
    driver.drain();
    EXPECT_TRUE(child.online());
    EXPECT_EQ(changes[root.get()], 0);

    // Handled in a later turn, not inside the report.
    sources.path.report(false);
    EXPECT_TRUE(child.online());
    driver.drain();
    EXPECT_FALSE(child.online());
    EXPECT_EQ(changes[root.get()], 1) << "the root redraws the child's offline state";
    EXPECT_TRUE(root->online()) << "the root watches for itself";

    // The child's own count is compared with itself, so the test does not fix how many signals one
    // change raises.
    const int childChanges = changes[&child];
    // A repeated offline report is no change: neither count may move.
    sources.path.report(false);
    driver.drain();
    EXPECT_EQ(changes[root.get()], 1);
    EXPECT_EQ(changes[&child], childChanges);

    sources.path.report(true);
    driver.drain();
    EXPECT_TRUE(child.online());
    EXPECT_EQ(changes[root.get()], 2);
}

TEST_F(WorkspaceMonitoring, ASecondStartSubscribesNothingMore) {
    WorkspaceModel& once = root->registerChild();
    WorkspaceModel& twice = root->registerChild();
    sources.watch(once);
    sources.watch(twice);
    // A second subscription would handle each report twice and leave this child with more changes
    // than the other.
    twice.startMonitoring();
    countChanges(once);
    countChanges(twice);
    sources.willSleep();
    driver.drain();
    EXPECT_TRUE(twice.sleeping());
    sources.path.report(false);
    driver.drain();
    // Guards the comparison below, which would also hold if neither child had heard anything.
    EXPECT_GT(changes[&once], 0);
    EXPECT_EQ(changes[&twice], changes[&once]);
}

TEST_F(WorkspaceMonitoring, AWorkspaceStartingLaterBeginsFromTheLastPathReport) {
    // Reported before anyone watches, so the root can learn of it only from the value the source
    // keeps.
    sources.path.report(false);
    driver.drain();
    sources.watch(*root);
    driver.drain();
    EXPECT_FALSE(root->online());
}

TEST_F(WorkspaceMonitoring, SleepFollowsTheReportsAndAWakeWithoutASleepRunsTheDispatcher) {
    sources.watch(*root);
    // The dispatcher frees closed windows first, which shows that it ran.
    root->registerChild().setClosedWindow(true);
    sources.didWake();
    driver.drain();
    EXPECT_FALSE(root->sleeping());
    EXPECT_TRUE(root->childWindows().empty());

    // The earlier closed child has been freed, so a new one serves as the sign of whether the
    // dispatcher ran.
    root->registerChild().setClosedWindow(true);
    sources.willSleep();
    driver.drain();
    EXPECT_TRUE(root->sleeping());
    EXPECT_EQ(root->childWindows().size(), 1u) << "nothing is dispatched while asleep";
    // Sleep is a state and not a count: after two sleep reports a single wake is enough.
    sources.willSleep();
    driver.drain();
    EXPECT_TRUE(root->sleeping());
    sources.didWake();
    driver.drain();
    EXPECT_FALSE(root->sleeping());
    EXPECT_TRUE(root->childWindows().empty());
}

TEST_F(WorkspaceMonitoring, AReleasedChildGetsNoLateReport) {
    WorkspaceModel& child = root->registerChild();
    sources.watch(child);
    sources.watch(*root);
    // Reports still waiting for their turn when the child goes.
    sources.path.report(false);
    sources.willSleep();
    child.setClosedWindow(true);
    // Frees the child while both reports are still queued for it. The root, which watches too,
    // must still receive them.
    root->releaseClosedWorkspaces();
    ASSERT_TRUE(root->childWindows().empty());
    driver.drain();
    EXPECT_FALSE(root->online());

    // And none reaches it afterwards.
    WorkspaceModel& other = root->registerChild();
    sources.watch(other);
    other.setClosedWindow(true);
    root->releaseClosedWorkspaces();
    // The second child is gone by now, so its reference must not be used again. The root turning
    // online and awake proves that these reports were delivered.
    sources.path.report(true);
    sources.didWake();
    driver.drain();
    EXPECT_TRUE(root->online());
    EXPECT_FALSE(root->sleeping());
}

} // namespace
} // namespace tervalane
