/*
 * Exercises the toolbar button, its popover and the workspace model together in a shown window.
 * Tests feed jobs into the model with setJobs() and read the result from the widgets; clicks and
 * keys go the other way. Whether the popover is open is a value of the model, so a click, Escape
 * and a direct call to setShowTransfers() all have to leave both sides in agreement.
 */
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/transfers/TransferPopover.h"
#include "ui/transfers/TransferToolbarButton.h"
#include "ui/transfers/tests/TransferLocale.h"
#include "ui/transfers/tests/TransferRowTesting.h"
#include "workspace/WorkspaceModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QListView>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    // The leak checker looks this function up by its unmangled name; each line names a library
    // whose leaks it ignores.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

using Job = DownloadJob::State;

// Never destroyed: tearing the application down among the exit handlers
// would meet Qt's own statics already gone.
QApplication& widgetApplication() {
    // The application refers to argc and argv for as long as it lives, so they must not be locals
    // of an ordinary call.
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// The button in a window over a root workspace on a temporary store.
class TransferButtonWidget : public ::testing::Test {
protected:
    TransferButtonWidget() {
        // The home folder is redirected before the workspace is made, so anything the workspace
        // looks up there meets the temporary folder.
        environment.home(folder.path());
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        // The window is the parent and deletes the button; the fixture must not.
        button = new TransferToolbarButton(*workspace, &window);
        window.resize(500, 80);
        window.show();
    }

    // Declared first because members are built in this order, and the window below needs an
    // application.
    QApplication& application = widgetApplication();
    testing::EnglishLocale english;
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    std::unique_ptr<WorkspaceModel> workspace;
    // Declared after the workspace and so destroyed before it, taking along the button that was
    // built on that workspace.
    QWidget window;
    TransferToolbarButton* button = nullptr;
};

TEST_F(TransferButtonWidget, AClickOpensTheListAndEscapeClosesIt) {
    EXPECT_EQ(button->objectName(), "workspace.transfers");
    EXPECT_EQ(button->accessibleName(), "Transfers");
    EXPECT_EQ(button->toolTip(), "Show transfers — No transfers in progress");
    // Only the running job counts towards the percentage: 50 of 100 bytes is 50%, where adding the
    // queued 100 would give 25%.
    workspace->setJobs({testing::download(Job::running, 100, 50, 10, "<b>server</b>.bin"),
                        testing::download(Job::queued, 100)});
    EXPECT_EQ(button->accessibleDescription(),
              "1 active · 1 queued. Active transfers: 50% complete.");

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(workspace->showTransfers());
    TransferPopover& popover = button->popover();
    ASSERT_TRUE(popover.isVisible());
    EXPECT_EQ(popover.width(), TransferPopover::fixedWidth);
    // Looked up by object name, and asserted because the next lines dereference it.
    QListView* list = popover.findChild<QListView*>("queue.table");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->height(), 72 + 49);
    EXPECT_TRUE(popover.filterButton(TransferFilter::all)->isChecked());

    // Escape has to reach the model as well; if only the widget closed, the model would still say
    // that the list is shown.
    QTest::keyClick(&popover, Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_FALSE(workspace->showTransfers());

    // Others close it through the model too.
    workspace->setShowTransfers(true);
    EXPECT_TRUE(popover.isVisible());
    workspace->setShowTransfers(false);
    EXPECT_FALSE(popover.isVisible());
}

TEST_F(TransferButtonWidget, TheSpinnerTurnsOnlyWhileShownWithoutAFraction) {
    // Without a size there is no fraction to draw, so the button spins.
    workspace->setJobs({testing::download(Job::running, std::nullopt, 50)});
    EXPECT_TRUE(button->spinning());
    // Hiding the window is enough to stop the animation, and showing it again resumes it without a
    // new job update.
    window.hide();
    EXPECT_FALSE(button->spinning());
    window.show();
    EXPECT_TRUE(button->spinning());
    // With a size the fraction is 50 of 100, and the spinner gives way to it.
    workspace->setJobs({testing::download(Job::running, 100, 50)});
    EXPECT_FALSE(button->spinning()) << "determinate";
}

TEST_F(TransferButtonWidget, FilterSegmentsAreOneExclusiveGroup) {
    // One job for each of two filters, so switching between them changes which row is left.
    workspace->setJobs({testing::download(Job::failed, 100), testing::download(Job::queued, 10)});
    workspace->setShowTransfers(true);
    TransferPopover& popover = button->popover();
    EXPECT_TRUE(popover.filterButton(TransferFilter::issues)->isChecked()) << "failures only";
    // Checking one segment unchecks the other and moves the presenter's filter along; the queued
    // job counts as active and is the one row left.
    QTest::mouseClick(popover.filterButton(TransferFilter::active), Qt::LeftButton);
    EXPECT_EQ(popover.presenter().filter(), TransferFilter::active);
    EXPECT_FALSE(popover.filterButton(TransferFilter::issues)->isChecked());
    EXPECT_EQ(popover.list().model()->rowCount(), 1);
    EXPECT_EQ(popover.filterButton(TransferFilter::all)->parentWidget()->accessibleName(),
              "Filter transfers");
}

// A new order is one reset of the list; the row the user was on stays current.
TEST_F(TransferButtonWidget, AResetKeepsTheCurrentRow) {
    DownloadJob first = testing::download(Job::queued, 100, 0, 0, "first.bin");
    DownloadJob second = testing::download(Job::queued, 100, 0, 0, "second.bin");
    // One second younger than the first, which places it second while both are queued.
    second.record.created = testing::at(800'000'001);
    workspace->setJobs({first, second});
    workspace->setShowTransfers(true);
    QListView& list = button->popover().list();
    const TransferListModel& rows = button->popover().presenter().list();
    // The row is found by id, and the next line makes sure it really starts at 1, or the move
    // below would prove nothing.
    list.setCurrentIndex(rows.index(rows.rowOf(second.id())));
    ASSERT_EQ(list.currentIndex().row(), 1);

    // A running job sorts ahead of a queued one, so the second moves from row 1 to row 0.
    second.state = Job::running;
    workspace->setJobs({first, second});
    // The new order may arrive in a later turn, so the event loop runs until it does, for at most
    // two seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows.rowOf(second.id()) == 0; }, 2000));
    // The current row follows the job and not the number: a reset clears the view's current index,
    // so it has to be set again at the new place.
    EXPECT_EQ(list.currentIndex().row(), 0);
    EXPECT_EQ(list.height(), 72 + 49);
}

} // namespace
} // namespace tervalane
