/*
 * Drives a QuitController over a real WorkspaceModel whose clock is advanced by hand, so ten
 * seconds of polling pass without real waiting. Pending work is either a file operation marked
 * with a token or a queue write stopped at a gate. A test asks to quit, answers the alert by click
 * or key, drains the main thread, and then checks the quit count and the model's flags. The
 * callback given to the controller just counts, so the process lives on and a double quit shows as
 * 2.
 */
#include "app/QuitController.h"
#include "app/tests/AppTesting.h"
#include "store/tests/QueueTesting.h"
#include "testing/MainThreadDriver.h"
#include "testing/ManualTimerSource.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "workspace/WorkspaceModel.h"
#include "workspace/tests/HeldQueueStore.h"

#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane::app {
namespace {

// Compares the whole text, so "Pause" would not find "Pause and Quit". Null when no button
// matches.
QPushButton* button(QMessageBox& alert, const QString& title) {
    for (QAbstractButton* candidate : alert.buttons())
        if (candidate->text() == title)
            return qobject_cast<QPushButton*>(candidate);
    return nullptr;
}

class QuitControllerTest : public ::testing::Test {
protected:
    QuitControllerTest() {
        environment.home(folder.path());
        // The model's store is wrapped as it is created, and the test keeps a share of the wrapper
        // so that it can close and open the gate under the model.
        root = std::make_unique<WorkspaceModel>(
            nullptr, folder.file("workspace"), timers, [this](std::shared_ptr<SiteStore> store) {
                held = std::make_shared<testing::HeldQueueStore>(std::move(store));
                return held;
            });
        // The window is passed as a callable, not a pointer: a test may replace or reset frame,
        // and the next quit then sees the current one.
        controller = std::make_unique<QuitController>(
            *root, timers, [this]() -> QWidget* { return frame.get(); }, [this] { ++quits; });
    }

    // Opens the gate first, because a write still held there could never finish while the model is
    // being destroyed. Alerts left open are then deleted here, while the controller and frame
    // still exist. The list of windows is a copy, so deleting during the loop does not disturb it.
    ~QuitControllerTest() override {
        if (held)
            held->gate.open();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(window))
                delete window;
    }

    // A file operation that runs until the test ends it.
    void startFileOperation() {
        token = CancellationToken::make();
        // The same token must be passed again with false to end the operation.
        root->markFileOperation(token, true);
    }

    void showFrame() {
        frame->resize(400, 300);
        frame->show();
        frame->activateWindow();
        // A failed assertion leaves this helper alone; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }

    // Waits out n polls of 100 ms.
    void wait(int n) {
        for (int index = 0; index < n; ++index) {
            // Time moves one poll at a time, with a drain after each, so that what one poll posts
            // has run before the next is due.
            timers.advance(std::chrono::milliseconds(100));
            driver.drain();
        }
    }

    // Declaration order matters. The application must exist before frame, which is a widget, and
    // members are destroyed in reverse, so the controller goes before the frame, model and timers
    // it refers to.
    QApplication& application = testing::widgetApplication();
    testing::MainThreadDriver driver;
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    testing::ManualTimerSource timers;
    std::shared_ptr<testing::HeldQueueStore> held;
    std::unique_ptr<WorkspaceModel> root;
    std::unique_ptr<QMainWindow> frame = std::make_unique<QMainWindow>();
    std::unique_ptr<QuitController> controller;
    std::shared_ptr<CancellationToken> token;
    int quits = 0;
};

// Nothing is drained or advanced here: the callback has to run inside requestQuit itself.
TEST_F(QuitControllerTest, NothingPendingQuitsAtOnceWithoutAsking) {
    controller->requestQuit();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(controller->alert(), nullptr);
    EXPECT_FALSE(controller->attemptRunning());
}

// The default button is the one that pauses, so Return and Escape have opposite effects. The last
// four checks show that the cancelled attempt left no trace in the token or the model.
TEST_F(QuitControllerTest, EscapeCancelsAndPausesNothing) {
    startFileOperation();
    controller->requestQuit();
    QMessageBox* alert = controller->alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Operations Are Still in Progress");
    EXPECT_EQ(alert->informativeText(),
              "Pause transfers and finish closing active file operations before quitting? Saved "
              "transfer progress and working copies will be kept.");
    EXPECT_EQ(alert->defaultButton(), button(*alert, "Pause and Quit"));
    QTest::keyClick(alert, Qt::Key_Escape);
    driver.drain();
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(controller->attemptRunning());
    EXPECT_FALSE(token->isCancelled());
    EXPECT_FALSE(root->shuttingDown());
    EXPECT_FALSE(root->queuePaused());
}

TEST_F(QuitControllerTest, ASecondQuitIsAbsorbedAndWorkComingToRestQuitsOnce) {
    startFileOperation();
    controller->requestQuit();
    QMessageBox* alert = controller->alert();
    ASSERT_NE(alert, nullptr);
    controller->requestQuit();
    EXPECT_EQ(controller->alert(), alert) << "no second alert while the first is up";

    button(*alert, "Pause and Quit")->click();
    driver.drain();
    EXPECT_TRUE(token->isCancelled());
    EXPECT_TRUE(root->shuttingDown());
    // This request arrives during the wait rather than during the alert, and must not start a
    // second attempt. The operation is still marked, so three polls, 300 ms, bring no quit.
    controller->requestQuit();
    wait(3);
    EXPECT_EQ(quits, 0);

    root->markFileOperation(token, false);
    // The end of the operation is noticed at the next poll. Five more polls then prove that the
    // count stays at 1.
    wait(1);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(controller->attemptRunning());
    wait(5);
    EXPECT_EQ(quits, 1);
}

// The frame is shown first because the closing notice is expected as a sheet on it. In time, 99
// waits are 9.9 s and the attempt is still running; the hundredth, at 10 s, ends it.
TEST_F(QuitControllerTest, WorkThatNeverRestsCancelsAfterTheLastCheckThenSaysWhy) {
    showFrame();
    startFileOperation();
    controller->requestQuit();
    button(*controller->alert(), "Pause and Quit")->click();
    driver.drain();
    // Checked at once and after each of 100 waits: after 99 it still waits.
    wait(99);
    EXPECT_TRUE(controller->attemptRunning());
    EXPECT_EQ(quits, 0);
    wait(1);
    EXPECT_FALSE(controller->attemptRunning());
    EXPECT_EQ(quits, 0);
    // The same accessor that returned the question now returns the notice.
    QMessageBox* notice = controller->alert();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "Tervalane Is Still Pausing");
    EXPECT_EQ(notice->informativeText(),
              "A file operation has not finished closing. The transfer queue is paused. Wait for "
              "the operation to finish, then try quitting again.");
    EXPECT_EQ(notice->windowModality(), Qt::WindowModal);
    EXPECT_EQ(notice->parentWidget(), frame.get());
    EXPECT_TRUE(root->queuePaused()) << "the queue stays paused";

    // A later quit is a new attempt that asks again.
    button(*notice, "OK")->click();
    driver.drain();
    controller->requestQuit();
    ASSERT_NE(controller->alert(), nullptr);
    EXPECT_EQ(controller->alert()->text(), "Operations Are Still in Progress");
}

// A sheet is window-modal and has a parent; otherwise the alert is application-modal with none.
// One file operation serves all five cases, since Cancel leaves its token alone and the next
// request has to ask again.
TEST_F(QuitControllerTest, TheAlertIsASheetOnlyOnAWindowThatCanCarryOne) {
    enum class Host { shown, hidden, carryingSheet, underModalDialog, dialog };
    const struct {
        Host host;
        bool sheet;
    } cases[] = {
        {Host::shown, true},          {Host::hidden, false},
        {Host::carryingSheet, false}, {Host::underModalDialog, false},
        {Host::dialog, false},
    };
    startFileOperation();
    for (const auto& example : cases) {
        SCOPED_TRACE(static_cast<int>(example.host));
        std::unique_ptr<QWidget> extra;
        // A fresh window for each case; the old one takes its child sheet with it.
        frame = std::make_unique<QMainWindow>();
        if (example.host != Host::hidden)
            showFrame();
        if (example.host == Host::carryingSheet) {
            auto* sheet = new QDialog(frame.get());
            sheet->setWindowModality(Qt::WindowModal);
            sheet->show();
        } else if (example.host == Host::underModalDialog) {
            extra = std::make_unique<QDialog>();
            extra->setWindowModality(Qt::ApplicationModal);
            extra->show();
        } else if (example.host == Host::dialog) {
            // With no frame the callback returns null, leaving an active dialog as the only
            // candidate, which must not be chosen as parent.
            frame.reset();
            auto* dialog = new QDialog;
            extra.reset(dialog);
            dialog->show();
            dialog->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        }
        controller->requestQuit();
        QMessageBox* alert = controller->alert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->windowModality(), example.sheet ? Qt::WindowModal : Qt::ApplicationModal);
        EXPECT_EQ(alert->parentWidget() != nullptr, example.sheet);
        EXPECT_TRUE(alert->isVisible());
        button(*alert, "Cancel")->click();
        driver.drain();
        EXPECT_FALSE(controller->attemptRunning());
    }
}

TEST_F(QuitControllerTest, ASignalQuitWaitsForAHeldQueueWriteToLand) {
    const Uuid id = Uuid::random();
    // Saved before the gate closes, so that the admission below is the write that gets held.
    root->store()->saveTransfer(testing::downloadRecord(id, TransferRecord::State::queued));
    const TransferQueueID key{TransferQueueID::Direction::download, id};
    held->gate.close();
    auto admitted =
        root->transferQueue().admit(key, testing::ftpConnection(), std::nullopt, false, true);
    // Waits until the write has reached the gate; otherwise the quit could come before there is
    // anything to wait for.
    ASSERT_TRUE(driver.runUntil([&] { return held->gate.waiting() == 1; }));

    controller->requestQuitFromSignal();
    EXPECT_EQ(controller->alert(), nullptr) << "a signal never asks";
    wait(QuitController::waits);
    EXPECT_EQ(quits, 0) << "the write is still held";

    held->gate.open();
    // No timer is advanced after the gate opens, so the quit has to follow from the write landing,
    // not from another poll.
    ASSERT_TRUE(driver.runUntil([&] { return quits == 1; }));
    auto stored = TransferQueueStore::over(root->store())->queueEntry(key);
    ASSERT_TRUE(stored.has_value());
}

} // namespace
} // namespace tervalane::app
