/*
 * Exercises the tabbed frames that hold workspace pages: which frame a new tab joins, which page
 * counts as visible, and what closing a page or a whole frame does. One root model owns the
 * registered children, the tracker knows the frames, and a frame ties a child to a widget through
 * addPage. Closing goes through requestClose, which either removes the page at once or leaves a
 * prompt that the tests answer by clicking. Frames that empty themselves are deleted later, so
 * tests watch them with a QPointer and run the deferred deletions by hand.
 */
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/window/FocusTracker.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "ui/window/WorkspaceFrame.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application below is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// Matches the exact label and gives null when no button has it.
QPushButton* button(QMessageBox& prompt, const QString& title) {
    for (QAbstractButton* candidate : prompt.buttons())
        if (candidate->text() == title)
            return qobject_cast<QPushButton*>(candidate);
    return nullptr;
}

class WorkspaceFrameTest : public ::testing::Test {
protected:
    WorkspaceFrameTest() { environment.home(folder.path()); }

    // Runs while the tracker and the root still exist, because members are destroyed after this
    // body.
    ~WorkspaceFrameTest() override { reset(); }

    // No frame and no child left.
    void reset() {
        // Frames go before the children, so no page is left showing a released workspace.
        for (WorkspaceFrame* frame : tracker.frames())
            delete frame;
        // The IDs are copied out first, so that releasing a child cannot disturb the map being
        // walked.
        std::vector<Uuid> children;
        for (const auto& [id, made] : root.childWindows())
            children.push_back(id);
        for (const Uuid& id : children)
            root.releaseChild(id);
    }

    // The caller doesn't own the frame: it lasts until reset() or until it deletes itself after
    // its last page closed. Pass false for a frame the tracker knows but which was never shown.
    WorkspaceFrame& newFrame(bool shown = true) {
        auto* frame = new WorkspaceFrame(tracker);
        frame->resize(500, 400);
        if (shown) {
            frame->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
        }
        return *frame;
    }

    // A child of the root in a page of its own.
    WorkspaceModel& child(WorkspaceFrame& frame) {
        WorkspaceModel& made = root.registerChild();
        frame.addPage(new QWidget, made);
        return made;
    }

    // Marks a file operation as running, which makes a later close ask first. The token is kept
    // for the life of the fixture, as the operation is never ended here.
    void busy(WorkspaceModel& workspace) {
        tokens.push_back(CancellationToken::make());
        workspace.markFileOperation(tokens.back(), true);
    }

    // Needs an open prompt. The events are processed after the click so that work queued by the
    // answer is done before the caller checks it.
    void answer(WorkspaceFrame& frame, const QString& title) {
        QMessageBox* prompt = frame.closePrompt();
        ASSERT_NE(prompt, nullptr);
        button(*prompt, title)->click();
        QApplication::processEvents();
    }

    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    WorkspaceModel root{nullptr, folder.file("workspace")};
    // Declared after the root and so destroyed before it.
    FocusTracker tracker;
    std::vector<std::shared_ptr<CancellationToken>> tokens;
};

// Reading the table: with the parent hidden and the other frame shown, the tab goes to the other
// frame (1); with both hidden it gets none (-1). The last row shows that a workspace not wanted as
// a tab joins nothing, even with two frames on screen.
TEST_F(WorkspaceFrameTest, ANewTabJoinsItsParentElseTheFirstShownFrameElseItsOwn) {
    enum class Parent { shown, hidden, gone };
    const struct {
        Parent parent;
        bool otherShown;
        bool tab;
        int expected; // 0: the parent's frame, 1: the other frame, -1: its own
    } cases[] = {
        {Parent::shown, true, true, 0},   {Parent::hidden, true, true, 1},
        {Parent::gone, true, true, 1},    {Parent::hidden, false, true, -1},
        {Parent::shown, true, false, -1},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(&example - cases);
        WorkspaceFrame* parentFrame = &newFrame(example.parent != Parent::hidden);
        WorkspaceModel& parent = child(*parentFrame);
        WorkspaceFrame* other = &newFrame(example.otherShown);
        child(*other);
        tracker.activated(*other);
        // The parent's frame is activated last, so in the hidden case the most recently activated
        // frame is one that must be passed over.
        tracker.activated(*parentFrame);
        const std::optional<Uuid> id = parent.newWorkspace(example.tab);
        ASSERT_TRUE(id);
        WorkspaceModel& made = *root.childWindows().at(*id);
        // The frame goes after the workspace was requested but before its place is chosen, so
        // frameForPage has to cope with a parent that no longer has a frame.
        if (example.parent == Parent::gone) {
            delete parentFrame;
            parentFrame = nullptr;
        }
        WorkspaceFrame* joined = tracker.frameForPage(made);
        // Null stands for -1: the tracker names no frame and the caller has to make one.
        WorkspaceFrame* expected = example.expected == 0   ? parentFrame
                                   : example.expected == 1 ? other
                                                           : nullptr;
        EXPECT_EQ(joined, expected);
        // Asking for the frame uses up the tab request, also when no frame was found.
        EXPECT_FALSE(made.attachAsTab()) << "the wish is taken";
        EXPECT_EQ(made.tabParentWindow(), nullptr);
        reset();
    }
}

TEST_F(WorkspaceFrameTest, TheTabBarShowsFromTheSecondPageAndPagesAreVisibleOnlyWhenCurrent) {
    WorkspaceFrame& frame = newFrame();
    WorkspaceModel& first = child(frame);
    EXPECT_FALSE(frame.tabs().tabBar()->isVisible());
    // An added page becomes the current one, so the second is visible and the first is not.
    WorkspaceModel& second = child(frame);
    EXPECT_TRUE(frame.tabs().tabBar()->isVisible());
    EXPECT_TRUE(second.workspaceWindow()->isVisible());
    EXPECT_FALSE(first.workspaceWindow()->isVisible());

    // A page is key only while its frame is the active window, so the frame must be active before
    // the checks below.
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    EXPECT_TRUE(second.workspaceWindow()->isKey());
    EXPECT_EQ(root.lastFocusedWorkspace(), &second);
    // With two pages and the second one current, the next tab is the first again. Switching tabs
    // must move the last focused workspace along, without any change of the active window.
    frame.showNextTab();
    EXPECT_TRUE(first.workspaceWindow()->isKey());
    EXPECT_FALSE(second.workspaceWindow()->isKey());
    EXPECT_EQ(root.lastFocusedWorkspace(), &first);
}

TEST_F(WorkspaceFrameTest, ClosingAPageWithoutPendingWorkReleasesTheChildNeverTheRoot) {
    WorkspaceFrame& frame = newFrame();
    frame.addPage(new QWidget, root);
    WorkspaceModel& shown = child(frame);
    // Copied beforehand, because the close releases the child and the reference is then no longer
    // usable.
    const Uuid id = shown.windowID();
    frame.requestClose(frame.currentPage());
    EXPECT_EQ(frame.closePrompt(), nullptr);
    EXPECT_EQ(frame.pageCount(), 1);
    EXPECT_FALSE(root.childWindows().contains(id));

    QPointer<WorkspaceFrame> closing(&frame);
    frame.requestClose(frame.currentPage());
    // The root loses its page and its window but is neither released nor marked as closed, unlike
    // a child.
    EXPECT_FALSE(root.closedWindow());
    EXPECT_EQ(root.workspaceWindow(), nullptr);
    // No event loop is running that would carry out the deferred deletion, so it is triggered
    // here.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull()) << "an empty frame goes";
}

TEST_F(WorkspaceFrameTest, ThePromptKeepsPausesOrCancels) {
    const struct {
        QString answer;
        bool closed;
        bool paused;
    } cases[] = {
        {"Keep Transfers Running", true, false},
        {"Pause Transfers", true, true},
        {"Cancel", false, false},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.answer.toStdString());
        // The root is shared by all cases. The second one leaves the queue paused, and without
        // this line the third would start paused and fail its check for false.
        root.setQueuePaused(false);
        WorkspaceFrame& frame = newFrame();
        // An idle second page keeps the frame from emptying, so the count falls from 2 to 1 and
        // the frame can still be examined after the close.
        child(frame);
        WorkspaceModel& shown = child(frame);
        busy(shown);
        frame.requestClose(frame.currentPage());
        QMessageBox* prompt = frame.closePrompt();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->text(), "Close This Workspace?");
        EXPECT_EQ(prompt->informativeText(),
                  "Transfers and file operations can continue after this window closes. Pause "
                  "Transfers pauses the shared queue in all Tervalane windows.");
        // Return keeps the transfers running and Escape leaves the workspace open, so neither key
        // stops any work.
        EXPECT_EQ(prompt->defaultButton(), button(*prompt, "Keep Transfers Running"));
        EXPECT_EQ(prompt->escapeButton(), button(*prompt, "Cancel"));
        frame.requestClose(frame.currentPage());
        EXPECT_EQ(frame.closePrompt(), prompt) << "a second close does nothing";
        EXPECT_EQ(frame.pageCount(), 2);

        answer(frame, example.answer);
        EXPECT_EQ(frame.pageCount(), example.closed ? 1 : 2);
        // The model is read after its page has gone: a busy child must outlive its page, where an
        // idle one is released.
        EXPECT_EQ(shown.closedWindow(), example.closed);
        EXPECT_EQ(root.queuePaused(), example.paused);
        EXPECT_EQ(frame.closePrompt(), nullptr);
        reset();
    }
}

TEST_F(WorkspaceFrameTest, ASheetOnThePageHoldsTheCloseBack) {
    WorkspaceFrame& frame = newFrame();
    WorkspaceModel& shown = child(frame);
    // A busy page would normally bring up the prompt, so its absence below shows that the sheet
    // stopped the close before that point.
    busy(shown);
    auto* sheet = new QDialog(frame.currentPage());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    frame.requestClose(frame.currentPage());
    EXPECT_EQ(frame.closePrompt(), nullptr);
    EXPECT_EQ(frame.pageCount(), 1);
}

TEST_F(WorkspaceFrameTest, ClosingTheFrameClosesPagesInTurnAndStopsAtTheFirstPrompt) {
    WorkspaceFrame& frame = newFrame();
    WorkspaceModel& busyOne = child(frame);
    busy(busyOne);
    child(frame);
    QPointer<WorkspaceFrame> closing(&frame);
    // The close is refused because a prompt is open, yet the idle page, added second, is already
    // gone by then.
    EXPECT_FALSE(frame.close());
    EXPECT_EQ(frame.pageCount(), 1) << "the idle page closed, the busy one asks";
    ASSERT_NE(frame.closePrompt(), nullptr);

    // Nobody calls close() again: the answer alone must resume it, remove the last page and let
    // the empty frame go.
    answer(frame, "Keep Transfers Running");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull()) << "the close went on after the answer";
    EXPECT_TRUE(busyOne.closedWindow());
}

TEST_F(WorkspaceFrameTest, AToolbarFollowingTheStyleShowsLabelsAndAChosenOneStays) {
    WorkspaceFrame& frame = newFrame();
    auto* page = new QWidget;
    auto* following = new QToolBar(page);
    // This style means the toolbar made no choice of its own, so it may be given labels under its
    // icons; the explicit icon-only style below must survive.
    following->setToolButtonStyle(Qt::ToolButtonFollowStyle);
    auto* chosen = new QToolBar(page);
    chosen->setToolButtonStyle(Qt::ToolButtonIconOnly);
    frame.addPage(page, root);
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    EXPECT_EQ(following->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(chosen->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

} // namespace
} // namespace tervalane
