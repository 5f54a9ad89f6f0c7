/*
 * Drives the alert with real key presses and clicks on a shown window, backed by a WorkspaceModel
 * that reads a store folder on disk. The fixture writes one paused download and its partial file,
 * opens the model on that folder and restores the queue. Each test then asks for a review, answers
 * the dialog and checks the request, the row and the files.
 */
#include "store/FileIdentity.h"
#include "store/FolderGrant.h"
#include "store/SiteStore.h"
#include "store/tests/QueueTesting.h"
#include "testing/ChildProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/partial-discard/PartialDiscardAlert.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application below is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

using Row = DownloadJob::State;

// Never destroyed: once a window was shown, tearing the application down
// among the exit handlers would meet Qt's own statics already gone.
QApplication& widgetApplication() {
    // QApplication keeps references to argc and argv, so they are static and live as long as it
    // does.
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// Runs the event loop while it waits, for at most ten seconds, so queued slots and resumed
// coroutines make progress; false means the time ran out.
[[nodiscard]] bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 10000);
}

// A shown workspace window whose queue holds one paused download with a
// partial file beside another file of the user's.
class PartialDiscardTest : public ::testing::Test {
protected:
    PartialDiscardTest() {
        environment.home(folder.path());
        std::filesystem::create_directories(downloads);
        testing::writeTextFile(downloads + "/mine.txt", "the user's");
        {
            // This store lives only inside the block, so it is closed before the model opens the
            // same folder.
            SiteStore store(folder.file("workspace"));
            record = testing::downloadRecord(Uuid::random(), TransferRecord::State::paused);
            record.destination = FolderGrant::create(downloads);
            record.stageGeneration = Uuid::random();
            partial = downloads + "/" + record.stageName();
            testing::writeTextFile(partial, "partial bytes");
            // Read after the file is written, because the device and inode recorded as the stage
            // must be those of the existing partial file.
            const FileIdentity identity = FileIdentity::atPath(partial);
            record.stage = TransferRecord::Stage{identity.device, identity.inode};
            store.saveTransfer(record);
            store.admitQueueTransfer({TransferQueueID::Direction::download, record.id},
                                     testing::ftpConnection(), std::nullopt, false, false);
        }
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        adapter = new WidgetWorkspaceWindow(window.get());
        workspace->setWorkspaceWindow(adapter);
        // The window is the alert's QObject parent and deletes it, hence the raw pointer.
        alert = new PartialDiscardAlert(*workspace, *window);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        restore();
    }
    // Lets the model finish its work while the folder, window and model still exist; the members
    // are destroyed only after this body.
    ~PartialDiscardTest() override {
        (void)waitFor([&] { return workspace->quiescent(); });
    }

    void restore() {
        bool done = false;
        // The closure is a temporary that dies at the end of the statement while the coroutine may
        // still be suspended, so it captures nothing and takes its state as parameters, which the
        // coroutine frame keeps.
        [](WorkspaceModel& model, bool& done) -> QCoro::Task<> {
            co_await model.restoreQueue();
            done = true;
        }(*workspace, done);
        ASSERT_TRUE(waitFor([&] { return done; }));
    }
    const DownloadJob& row() const { return workspace->jobs().front(); }
    QDialog* review() {
        // The dialog opens from the model's changed signal, so the wait covers both its creation
        // and its becoming visible.
        workspace->reviewPartialDiscard(row());
        EXPECT_TRUE(waitFor([&] { return alert->shown() && alert->shown()->isVisible(); }));
        return alert->shown();
    }
    QPushButton* button(QDialog* dialog, const QString& text) {
        for (QPushButton* found : dialog->findChildren<QPushButton*>())
            if (found->text() == text)
                return found;
        // No button has exactly this text.
        return nullptr;
    }

    // Members are built in this order: the application must exist before the QMainWindow below,
    // and folder before downloads. Destruction runs backwards, so the model goes before the window
    // that owns the alert.
    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    const std::string downloads = folder.file("downloads");
    TransferRecord record;
    std::string partial;
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    WidgetWorkspaceWindow* adapter = nullptr;
    std::unique_ptr<WorkspaceModel> workspace;
    PartialDiscardAlert* alert = nullptr;
};

TEST_F(PartialDiscardTest, ReturnConfirmsNothingAndEscapeCancels) {
    QDialog* dialog = review();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), "Discard Partial Download");
    EXPECT_EQ(buttons[1]->text(), "Cancel");
    for (QPushButton* shown : buttons)
        EXPECT_FALSE(shown->isDefault());
    // Kept to show below that a second review leaves the same request in place.
    const Uuid first = workspace->partialDiscardRequest()->id;

    // Return is tried on the dialog, which has no default button to press, and on the discard
    // button itself, which ignores Return while autoDefault is off.
    QTest::keyClick(dialog, Qt::Key_Return);
    QTest::keyClick(button(dialog, "Discard Partial Download"), Qt::Key_Return);
    // Gives a wrongly triggered close time to take effect before the check.
    QTest::qWait(50);
    EXPECT_TRUE(dialog->isVisible());
    // A second request for the row while its alert is open is ignored.
    workspace->reviewPartialDiscard(row());
    EXPECT_EQ(workspace->partialDiscardRequest()->id, first);

    // Escape rejects the dialog, so the model gets a negative answer: the request goes away while
    // the file and the paused row stay.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !workspace->partialDiscardRequest(); }));
    EXPECT_TRUE(std::filesystem::exists(partial));
    EXPECT_EQ(row().state, Row::paused);
}

TEST_F(PartialDiscardTest, ConfirmingRemovesOnlyThePartial) {
    QDialog* dialog = review();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(workspace->partialDiscardRequest()->message,
              "Discard the partial download of \u201creport.pdf\u201d?");
    QTest::mouseClick(button(dialog, "Discard Partial Download"), Qt::LeftButton);
    // Waits for the row's state and for the model to settle, so the file checks below do not run
    // in the middle of the removal.
    ASSERT_TRUE(waitFor([&] { return row().state == Row::cancelled && workspace->quiescent(); }));
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_EQ(testing::readTextFile(downloads + "/mine.txt"), "the user's");
    EXPECT_EQ(row().record.detail, "Discarded the partial download.");
    EXPECT_FALSE(workspace->error());
}

} // namespace
} // namespace tervalane
