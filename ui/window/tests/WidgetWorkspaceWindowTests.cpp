/*
 * Checks what a workspace model learns about a plain Qt main window through the
 * WidgetWorkspaceWindow adapter. The fixture wraps a window with one text field and registers the
 * adapter with the model; the tests then drive the real window and read the answers through the
 * model's WorkspaceWindow interface. Closing is observed through a signal, and the last test
 * destroys the window while the model lives on.
 */
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application below is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

// Never destroyed: once a window was shown, tearing the application down
// among the exit handlers would meet Qt's own statics already gone.
QApplication& widgetApplication() {
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// A window that refuses to close while asked to.
class GuardedWindow : public QMainWindow {
public:
    bool refuse = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (refuse)
            event->ignore();
        else
            QMainWindow::closeEvent(event);
    }
};

class WidgetWorkspaceWindowTest : public ::testing::Test {
protected:
    WidgetWorkspaceWindowTest() {
        environment.home(folder.path());
        // The window takes ownership of the field, which is why the fixture holds it as a plain
        // pointer.
        window->setCentralWidget(field);
        adapter = new WidgetWorkspaceWindow(window.get());
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        workspace->setWorkspaceWindow(adapter);
    }

    // Key state and focus depend on the window being active, which arrives asynchronously, hence
    // the wait. A failed ASSERT leaves this helper alone, not the calling test.
    void showWindow() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Before any widget.
    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    std::unique_ptr<GuardedWindow> window = std::make_unique<GuardedWindow>();
    QLineEdit* field = new QLineEdit;
    WidgetWorkspaceWindow* adapter = nullptr;
    std::unique_ptr<WorkspaceModel> workspace;
};

TEST_F(WidgetWorkspaceWindowTest, ReportsVisibilityKeyStateAndFocus) {
    WorkspaceWindow& seen = *workspace->workspaceWindow();
    EXPECT_FALSE(seen.isVisible());
    EXPECT_FALSE(seen.isKey());

    showWindow();
    field->setFocus();
    EXPECT_TRUE(seen.isVisible());
    EXPECT_TRUE(seen.isKey());
    EXPECT_EQ(seen.focusOwner(), field);

    window->hide();
    EXPECT_FALSE(seen.isVisible());
}

TEST_F(WidgetWorkspaceWindowTest, TellsAnAttachedSheetFromAnApplicationModalWindow) {
    showWindow();
    WorkspaceWindow& seen = *workspace->workspaceWindow();
    auto* sheet = new QDialog(window.get());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    EXPECT_TRUE(seen.hasAttachedSheet());
    EXPECT_FALSE(seen.appModalWindowOpen());
    sheet->close();
    EXPECT_FALSE(seen.hasAttachedSheet());

    // Without a parent the dialog belongs to no window, so it must count as application modal and
    // not as a sheet.
    QDialog alert;
    alert.setWindowModality(Qt::ApplicationModal);
    alert.show();
    EXPECT_TRUE(seen.appModalWindowOpen());
    EXPECT_FALSE(seen.hasAttachedSheet()) << "not attached to this window";
    alert.close();
    EXPECT_FALSE(seen.appModalWindowOpen());
}

TEST_F(WidgetWorkspaceWindowTest, ClosingIsToldOnlyForAnAcceptedClose) {
    showWindow();
    QSignalSpy closing(adapter, &WorkspaceWindow::closing);
    window->refuse = true;
    EXPECT_FALSE(window->close());
    // Gives a report that was merely queued the chance to arrive before the count is read.
    QApplication::processEvents();
    window->hide();
    EXPECT_EQ(closing.count(), 0) << "a refused close, then a plain hide";

    // The window is shown again so that the next close starts from a visible window. The spy
    // counts from its creation, so a final count of 1 belongs to this accepted close alone, and it
    // is read without processing events: the signal must come during close().
    window->show();
    window->refuse = false;
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closing.count(), 1);
}

TEST_F(WidgetWorkspaceWindowTest, TheModelHoldsItsWindowWeakly) {
    window.reset();
    EXPECT_EQ(workspace->workspaceWindow(), nullptr);
}

} // namespace
} // namespace tervalane
