/*
 * Runs the application object with real widgets and checks which frames, pages and auxiliary
 * windows result when scenes are opened, keys are pressed or pages are closed. The fixture gives
 * it a scratch home, a timer source driven by hand and a callback that counts quits instead of
 * ending the process. A test asks the root workspace for a child or records which workspace an
 * auxiliary window is for, opens the scene, then looks the window up again through the scenes.
 * Closing and rebuilding finish in later event turns, so such tests settle before they check.
 */
#include "app/TervalaneApp.h"
#include "app/WorkspacePage.h"
#include "app/tests/AppTesting.h"
#include "kit/ui/HalvexService.h"
#include "testing/MainThreadDriver.h"
#include "testing/ManualTimerSource.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/compare/CompareWindow.h"
#include "ui/compare/CompareWindowModel.h"
#include "ui/remote-edits/RemoteEditsWindow.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/sites/SitesWindow.h"
#include "ui/window/WorkspaceFrame.h"
#include "workspace/WorkspaceDefaults.h"

#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane::app {
namespace {

class TervalaneAppTest : public ::testing::Test {
protected:
    // The home is redirected before the application is built, so that whatever it reads while
    // being constructed comes from the scratch folder and not from the account running the tests.
    TervalaneAppTest() {
        environment.home(folder.path());
        environment.unset("XDG_RUNTIME_DIR");
        app = std::make_unique<TervalaneApp>(
            TervalaneApp::Options{folder.file("workspace"), &timers, {}, [this] {
                                      ++quits;
                                  }});
    }

    // The application goes first, while the timers and the folder it was given still exist.
    // Widgets it handed to deleteLater are then deleted here; otherwise they would live on into
    // the next test, as the QApplication is shared.
    ~TervalaneAppTest() override {
        app.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    WorkspaceFrame* frameOf(const WorkspaceModel& workspace) const {
        return app->scenes().frameOf(workspace);
    }

    // The sites window has read its sites (a window going while it reads
    // leaves its read behind).
    QPointer<QWidget> sitesRead() {
        // The cast gives null both when no such window is open and when it is of another class.
        // EXPECT is used because ASSERT cannot return from a function with a result, hence the
        // separate null check.
        auto* sites = qobject_cast<SitesWindow*>(app->scenes().window(Scene::sites));
        EXPECT_NE(sites, nullptr);
        if (sites) {
            EXPECT_TRUE(driver.runUntil([&] { return !sites->model().loading(); }));
        }
        // Returned as a QPointer, so that the caller's copy turns null by itself once the window
        // is deleted.
        return sites;
    }

    // Draining alone can leave deleteLater objects alive, because Qt holds their deletion back
    // until control returns to an outer event loop. They are therefore sent explicitly, after the
    // drained work has had its chance to request them.
    void settle() {
        driver.drain();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Members are built in this order and destroyed in reverse: the QApplication must exist before
    // any widget, and the timers before the application that keeps their address.
    QApplication& application = testing::widgetApplication();
    testing::MainThreadDriver driver;
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    testing::ManualTimerSource timers;
    std::unique_ptr<TervalaneApp> app;
    int quits = 0;
};

TEST_F(TervalaneAppTest, AServerWindowOpensOnlyForAKnownChild) {
    app->start();
    settle();
    const std::size_t frames = app->frames().frames().size();
    // An unknown id and a missing id must both leave the frame count as it was.
    app->scenes().open(Scene::serverWindow, Uuid::random());
    app->scenes().open(Scene::serverWindow, std::nullopt);
    EXPECT_EQ(app->frames().frames().size(), frames);

    const std::optional<Uuid> id = app->root().newWorkspace(false);
    ASSERT_TRUE(id);
    app->scenes().open(Scene::serverWindow, *id);
    EXPECT_EQ(app->frames().frames().size(), frames + 1);
    // Created with false, the child gets a frame of its own; the next test passes true and finds
    // it in the root's frame.
    EXPECT_NE(frameOf(*app->root().childWindows().at(*id)), frameOf(app->root()));
}

TEST_F(TervalaneAppTest, ANewTabJoinsTheWindowItWasAskedFrom) {
    app->start();
    settle();
    WorkspaceFrame* main = frameOf(app->root());
    ASSERT_NE(main, nullptr);
    const std::optional<Uuid> id = app->root().newWorkspace(true);
    ASSERT_TRUE(id);
    app->scenes().open(Scene::serverWindow, *id);
    EXPECT_EQ(frameOf(*app->root().childWindows().at(*id)), main);
    EXPECT_EQ(main->pageCount(), 2);

    // Ctrl+W closes the current tab, the child's; its workspace is released.
    QTest::keySequence(main, QKeySequence(Qt::CTRL | Qt::Key_W));
    // Closing the page and releasing its workspace take further event turns; checked at once, the
    // counts could still be the old ones.
    settle();
    EXPECT_EQ(main->pageCount(), 1);
    EXPECT_FALSE(app->root().childWindows().contains(*id));
}

TEST_F(TervalaneAppTest, FindRunsTheCurrentPagesSearchCommand) {
    app->start();
    settle();
    WorkspaceFrame* main = frameOf(app->root());
    main->activateWindow();
    // Qt delivers shortcuts to the active window, so the key press would be lost before
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    // Comparing two readings makes the check independent of where the count starts; one more means
    // that the shortcut ran once.
    const std::int64_t before = app->root().requestSearchFocus();
    QTest::keySequence(main, QKeySequence::Find);
    EXPECT_EQ(app->root().requestSearchFocus(), before + 1);
}

TEST_F(TervalaneAppTest, ClosingTheLastWindowQuitsAndReopeningMainRunsTheStartUpAgain) {
    // The spy is connected before the start, or the first signal would be missed.
    QSignalSpy appeared(app.get(), &TervalaneApp::mainAppeared);
    app->start();
    settle();
    EXPECT_EQ(appeared.count(), 1);
    EXPECT_TRUE(app->kit().started());

    frameOf(app->root())->close();
    settle();
    EXPECT_EQ(quits, 1) << "nothing pending: the last window quits at once";
    EXPECT_FALSE(app->root().closedWindow()) << "the root stays";
    // The root workspace outlives its frame, so the lookup gives null here and a new frame after
    // the scene is opened again.
    EXPECT_EQ(frameOf(app->root()), nullptr);

    app->scenes().open(Scene::main);
    settle();
    EXPECT_EQ(appeared.count(), 2);
    EXPECT_TRUE(app->kit().started());
    ASSERT_NE(frameOf(app->root()), nullptr);
    // A second open raises the window it has.
    WorkspaceFrame* main = frameOf(app->root());
    app->scenes().open(Scene::main);
    EXPECT_EQ(frameOf(app->root()), main);
    EXPECT_EQ(main->pageCount(), 1);
}

TEST_F(TervalaneAppTest, TheSitesWindowFollowsItsWorkspaceAndClosesWithIt) {
    app->start();
    settle();
    const std::optional<Uuid> id = app->root().newWorkspace(false);
    ASSERT_TRUE(id);
    app->scenes().open(Scene::serverWindow, *id);
    WorkspaceModel& child = *app->root().childWindows().at(*id);
    // Records the child as the workspace that the next sites window is for; opening the scene
    // carries no id of its own.
    child.prepareAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow::sites);
    app->scenes().open(Scene::sites);
    QPointer<QWidget> sites = sitesRead();
    ASSERT_FALSE(sites.isNull());

    // Recorded for the root now: built afresh over it.
    app->root().prepareAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow::sites);
    settle();
    // The QPointer has gone null, which shows that the old window was deleted and not merely
    // pointed at another workspace.
    EXPECT_TRUE(sites.isNull());
    sites = sitesRead();
    ASSERT_FALSE(sites.isNull());

    child.prepareAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow::sites);
    settle();
    // The change of workspace replaced the window again, so the pointer is fetched anew before the
    // close is tested.
    sites = sitesRead();
    ASSERT_FALSE(sites.isNull());
    WorkspaceFrame* frame = frameOf(child);
    frame->requestClose(frame->currentPage());
    settle();
    EXPECT_TRUE(sites.isNull()) << "its workspace closed";
    EXPECT_EQ(app->scenes().window(Scene::sites), nullptr);
}

// Asks only whether the scenes can be opened. The main and server scenes are not in the list;
// tests above open them.
TEST_F(TervalaneAppTest, EveryWindowOpens) {
    for (Scene scene :
         {Scene::log, Scene::edits, Scene::sites, Scene::trustedServers, Scene::settings,
          Scene::compare})
        EXPECT_TRUE(app->scenes().canOpen(scene));
}

TEST_F(TervalaneAppTest, SettingsOpenOnTheLastPaneAndOpenTheLogAndTrustedServers) {
    // Written before the window opens, so that the stored pane is there when the window chooses
    // its first one.
    app->root().defaults().write(SettingsWindow::paneKey, std::string("Security"));
    app->scenes().open(Scene::settings);
    auto* settings = qobject_cast<SettingsWindow*>(app->scenes().window(Scene::settings));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->selected(), "Security");
    EXPECT_EQ(settings->size(), QSize(620, 350));
    // The first element spells out std::pair, which fixes the list's type and lets the second be
    // written with bare braces.
    for (const auto& [button, scene] :
         {std::pair{"trusted-servers", Scene::trustedServers}, {"log", Scene::log}}) {
        auto* opens = settings->findChild<QPushButton*>(button);
        ASSERT_NE(opens, nullptr) << button;
        // QPushButton ignores click() while disabled, so this check tells a disabled button from
        // one that opens nothing.
        ASSERT_TRUE(opens->isEnabled()) << button;
        opens->click();
        EXPECT_NE(app->scenes().window(scene), nullptr) << button;
    }
}

TEST_F(TervalaneAppTest, TheCompareWindowShowsTheWorkspaceThatAskedForIt) {
    app->root().prepareAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow::compare);
    app->scenes().open(Scene::compare);
    auto* compare = qobject_cast<CompareWindow*>(app->scenes().window(Scene::compare));
    ASSERT_NE(compare, nullptr);
    // Addresses are compared: it must be the very same workspace object, not an equal one.
    EXPECT_EQ(&compare->model().workspace(), &app->root());
}

TEST_F(TervalaneAppTest, TheEditsWindowShowsTheWorkspaceThatAskedForIt) {
    app->root().prepareAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow::edits);
    app->scenes().open(Scene::edits);
    auto* edits = qobject_cast<RemoteEditsWindow*>(app->scenes().window(Scene::edits));
    ASSERT_NE(edits, nullptr);
    EXPECT_EQ(&edits->workspace(), &app->root());
    EXPECT_EQ(edits->size(), QSize(700, 370));
}

} // namespace
} // namespace tervalane::app
