#include "platform/qt/NetworkPathWatcher.h"
#include "platform/qt/SleepWatcher.h"
#include "testing/LogindStandIn.h"
#include "workspace/tests/SlowPreviewTesting.h"

namespace tervalane {
namespace {

// The root watching logind's stand-in on a private bus while it previews a
// file from OpenSSH.
class SleepingWithLogind : public testing::SlowPreviewTest {
protected:
    SleepingWithLogind() {
        // The sources are handed over before monitoring starts. The wait makes sure the first
        // delay is held, because the tests count delays from one.
        root->setMonitoringSources(&watcher, &path);
        root->startMonitoring();
        EXPECT_TRUE(driver.runUntil([&] { return watcher.holdsDelay(); }));
    }
    // Lets whatever is on its way arrive.
    void settle() {
        (void)driver.runUntil([] { return false; }, std::chrono::milliseconds(300));
    }

    testing::LogindStandIn standIn{folder.file("")};
    SleepWatcher watcher{standIn.address()};
    NetworkPathWatcher path;
};

TEST_F(SleepingWithLogind, SleepEndsThePreviewThenReleasesTheDelayAndWakeRunsTheDispatcher) {
    ASSERT_EQ(standIn.openDelays(), 1);
    startPreview(*root);

    // Only the name's owner is heard.
    standIn.sleepFromImpostor(true);
    settle();
    EXPECT_FALSE(root->sleeping());
    EXPECT_TRUE(root->previewBusy());
    EXPECT_EQ(standIn.openDelays(), 1);

    // The delay still holds when the workspace takes its turn.
    std::optional<int> openWhenAsleep;
    // Records the open delays at the first change that finds the root asleep. Counting after the
    // wait below could be too late, as the delay may be closed by then.
    auto watch = QObject::connect(root.get(), &WorkspaceModel::changed, [&] {
        if (root->sleeping() && !openWhenAsleep)
            openWhenAsleep = standIn.openDelays();
    });
    standIn.sleep(true);
    ASSERT_TRUE(driver.runUntil([&] { return !root->previewBusy(); }));
    QObject::disconnect(watch);
    EXPECT_EQ(openWhenAsleep, 1);
    EXPECT_TRUE(root->sleeping());
    // A preview ended by sleep is no failure: it leaves no error, no URL and no folder behind.
    EXPECT_EQ(root->error(), std::nullopt);
    EXPECT_EQ(root->previewURL(), std::nullopt);
    EXPECT_TRUE(previewFolders().empty());
    EXPECT_TRUE(driver.runUntil([&] { return standIn.openDelays() == 0; }))
        << "the delay is closed once the stops were asked";

    // The dispatcher frees closed windows first, which shows that it ran.
    root->registerChild().setClosedWindow(true);
    // Nothing should happen, so there is no condition to wait for, only time. The closed child
    // still being listed shows that the dispatcher did not run.
    standIn.sleepFromImpostor(false);
    settle();
    EXPECT_TRUE(root->sleeping());
    EXPECT_EQ(root->childWindows().size(), 1u);

    standIn.sleep(false);
    ASSERT_TRUE(driver.runUntil([&] { return !root->sleeping(); }));
    EXPECT_TRUE(root->childWindows().empty());
    ASSERT_TRUE(driver.runUntil([&] { return watcher.holdsDelay(); }));
    EXPECT_EQ(standIn.delays(), 2) << "a new delay after wake";
    EXPECT_EQ(standIn.openDelays(), 1);
}

TEST_F(SleepingWithLogind, ARefusedDelayStillReportsSleepAndWake) {
    // Set after the fixture's watcher got its delay, so that one counts and later requests are
    // turned down. The count therefore stays at 1 through sleep and wake.
    standIn.refuseInhibit(true);
    SleepWatcher refused(standIn.address());
    int sleeps = 0;
    int wakes = 0;
    QObject::connect(&refused, &SleepWatcher::willSleep,
                     [&](const std::shared_ptr<const SleepWatcher::Delay>& delay) {
                         EXPECT_EQ(delay, nullptr);
                         ++sleeps;
                     });
    QObject::connect(&refused, &SleepWatcher::didWake, [&] { ++wakes; });
    standIn.sleep(true);
    ASSERT_TRUE(driver.runUntil([&] { return sleeps == 1; }));
    standIn.sleep(false);
    ASSERT_TRUE(driver.runUntil([&] { return wakes == 1; }));
    EXPECT_FALSE(refused.holdsDelay());
    EXPECT_EQ(standIn.delays(), 1) << "only the fixture's watcher got one";
}

TEST(SleepWatcherWithoutABus, ReportsNothingAndFailsNothing) {
    testing::MainThreadDriver driver;
    testing::TemporaryFolder folder;
    // No socket exists at this path in the fresh folder. The state is checked before and after
    // draining, so work left to the event loop is covered too.
    SleepWatcher watcher(QString::fromStdString("unix:path=" + folder.file("none")));
    EXPECT_FALSE(watcher.holdsDelay());
    driver.drain();
    EXPECT_FALSE(watcher.holdsDelay());
}

} // namespace
} // namespace tervalane
