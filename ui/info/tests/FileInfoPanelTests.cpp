/*
 * Runs the Get Info controller against real widgets: what it shows, when it shows nothing, and
 * what closes it. A fixture puts one owner window on screen and holds one controller; the tests
 * call show with a small local request and then inspect the panel through its object names. One
 * test replaces the fixture's owner with a tab of a workspace frame, to check closing by page.
 */
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/info/FileInfoPanelController.h"
#include "ui/window/FocusTracker.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "ui/window/WorkspaceFrame.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its name, hence the C linkage. A leak is dropped when its
    // stack passes through a library named here.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

// Made on the first call and shared by all tests, since a process can hold only one QApplication.
// It keeps referring to argc and argv for its whole life, so they have to be static as well.
QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

FileInfoRequest request(const std::string& name) {
    FileRow row(name, name, EntryKind::file, 12, std::nullopt);
    row.localURL = "/data/" + name;
    return {.row = row, .server = std::nullopt, .location = "/data/" + name};
}

// An empty string means that the label is missing or blank, so comparing with a real name fails in
// both cases.
QString shownName(const QWidget& panel) {
    const auto* name = panel.findChild<QLabel*>(QStringLiteral("fileInfo.name"));
    return name ? name->text() : QString();
}

// Members are built in the order they are declared: the application must come before the widgets,
// and the window before the owner that wraps it. They are destroyed in reverse, so the controller
// goes while its owner still exists.
class InfoPanels : public ::testing::Test {
protected:
    InfoPanels() {
        environment.home(folder.path());
        window.resize(800, 600);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    QWidget window;
    WidgetWorkspaceWindow owner{&window};
    FileInfoPanelController controller;
};

TEST_F(InfoPanels, OnePanelPerWorkspaceRebuiltForEachRequest) {
    controller.show(request("report.txt"), &owner);
    QWidget* panel = controller.panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_TRUE(panel->isWindow());
    EXPECT_EQ(panel->parentWidget(), nullptr);
    EXPECT_EQ(panel->windowTitle(), "report.txt Info");
    EXPECT_EQ(panel->size(), QSize(420, 440));
    EXPECT_EQ(panel->minimumSize(), QSize(360, 280));
    EXPECT_EQ(shownName(*panel), "report.txt");

    // Moved by the user, then shown for another row: same panel, same place.
    panel->move(panel->pos() + QPoint(30, 20));
    const QPoint placed = panel->pos();
    controller.show(request("other.txt"), &owner);
    EXPECT_EQ(controller.panel(), panel);
    EXPECT_EQ(panel->pos(), placed);
    EXPECT_EQ(panel->windowTitle(), "other.txt Info");
    EXPECT_EQ(shownName(*panel), "other.txt");
    // No event loop runs in the test between the second show and this count, so the old content
    // has to leave the panel at once; content still parented there until a deferred deletion would
    // count as a second one.
    EXPECT_EQ(panel->findChildren<QWidget*>(QStringLiteral("fileInfo.panel")).size(), 1);

    panel->findChild<QPushButton*>(QStringLiteral("fileInfo.copyPath"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/data/other.txt");
    // Escape goes to a button inside the panel, so it has to work while a child has the focus. The
    // show that follows checks that a closed panel can be opened again.
    QTest::keyClick(panel->findChild<QPushButton*>(QStringLiteral("fileInfo.copyPath")),
                    Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    controller.show(request("again.txt"), &owner);
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(InfoPanels, AHiddenOwnerShowsNothing) {
    window.hide();
    controller.show(request("report.txt"), &owner);
    // The panel is not merely hidden: it was never made.
    EXPECT_EQ(controller.panel(), nullptr);
}

TEST_F(InfoPanels, ClosesWithItsOwnerNeverWithAnotherWindow) {
    QWidget other;
    other.show();
    WidgetWorkspaceWindow otherOwner(&other);
    controller.show(request("report.txt"), &owner);
    ASSERT_TRUE(controller.panel());
    other.close();
    EXPECT_TRUE(controller.panel()->isVisible());
    // Closing only hides this window, as it lives in the fixture, so the controller has to drop
    // its owner on the close itself and not on destruction.
    window.close();
    EXPECT_FALSE(controller.panel()->isVisible());
    EXPECT_EQ(controller.owner(), nullptr);
}

TEST_F(InfoPanels, ClosingItsTabClosesItAndTheOtherTabKeepsItsOwn) {
    WorkspaceModel root(nullptr, folder.file("workspace"));
    FocusTracker tracker;
    auto* frame = new WorkspaceFrame(tracker);
    frame->resize(600, 400);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    frame->addPage(new QWidget, root);
    WorkspaceModel& child = root.registerChild();
    frame->addPage(new QWidget, child);
    // The controller shows nothing for an owner that is not visible, so the child's tab has to be
    // the visible one before show is called.
    ASSERT_TRUE(child.workspaceWindow() && child.workspaceWindow()->isVisible());

    controller.show(request("report.txt"), child.workspaceWindow());
    ASSERT_TRUE(controller.panel() && controller.panel()->isVisible());
    frame->requestClose(frame->pageOf(child));
    EXPECT_FALSE(controller.panel()->isVisible());
    EXPECT_EQ(controller.owner(), nullptr);
    // The frame has no parent and is deleted by hand, before the tracker and the model it was
    // built with go out of scope.
    delete frame;
}

} // namespace
} // namespace tervalane
