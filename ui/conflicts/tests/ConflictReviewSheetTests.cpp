/*
 * Drives the conflict sheet through a real workspace and sheet coordinator instead of constructing
 * it directly. The fixture stores one download stopped by a name conflict; each test makes it the
 * workspace's conflict job, which brings the sheet up, then clicks its buttons and reads the
 * outcome from the job, the store or the workspace's error. Work that ends later is awaited by
 * turning Qt's event loop up to a time limit.
 */
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/conflicts/ConflictReviewSheet.h"
#include "ui/conflicts/tests/ConflictReviewTesting.h"
#include "ui/main/SheetCoordinator.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this function by its C name and drops leaks whose stack matches one of
    // the patterns, given one per line.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

// Never destroyed: tearing the application down among the exit handlers
// would meet Qt's own statics already gone.
QApplication& widgetApplication() {
    // QApplication keeps referring to argc and argv for as long as it lives, so both are static
    // like the application itself.
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    // Created on the first call and shared by the tests after it, since a process may hold only
    // one application object.
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// A restored workspace with one download waiting for its review, and the
// window its sheets come up on.
class ConflictSheet : public ::testing::Test {
protected:
    ConflictSheet() {
        environment.home(folder.path());
        std::filesystem::create_directories(destination);
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        bool admitted = false;
        // The lambda captures nothing on purpose. Its closure dies at the end of this statement
        // while the coroutine may still be suspended, so captures would dangle; parameters are
        // kept in the coroutine's own frame.
        [](WorkspaceModel& workspace, const std::string& destination, TransferRecord& record,
           bool& admitted) -> QCoro::Task<> {
            co_await workspace.restoreQueue();
            co_await testing::admitConflict(workspace, destination, record);
            admitted = true;
        }(*workspace, destination, record, admitted);
        EXPECT_TRUE(QTest::qWaitFor([&] { return admitted; }, 10000));
        sheets = std::make_unique<SheetCoordinator>(*workspace, window);
        // With the coordinator as context object, the connection ends when the coordinator is
        // destroyed, so later changes no longer call update().
        QObject::connect(workspace.get(), &WorkspaceModel::changed, sheets.get(),
                         [this] { sheets->update(); });
        window.resize(800, 600);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~ConflictSheet() override {
        // The coordinator goes first, so no sheet follows the remaining changes; the wait then
        // lets file work end before the members are destroyed.
        sheets.reset();
        (void)QTest::qWaitFor([&] { return !workspace->changingFiles(); }, 10000);
    }
    // Looked up afresh on each call, so a test sees the job's present state after a change.
    const DownloadJob& job() const { return workspace->jobs().front(); }
    // Null when nothing is presented or when the presented sheet is of another type.
    ConflictReviewSheet* shown() { return qobject_cast<ConflictReviewSheet*>(sheets->presented()); }

    QApplication& application = widgetApplication();
    // Declared ahead of destination, which is initialised from it, and of the workspace, so the
    // folder outlives both.
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    const std::string destination = folder.file("Downloads");
    std::unique_ptr<WorkspaceModel> workspace;
    TransferRecord record;
    QWidget window;
    std::unique_ptr<SheetCoordinator> sheets;
};

TEST_F(ConflictSheet, OpensWindowModalOnKeepBothWithTheDownloadsName) {
    ASSERT_EQ(job().state, DownloadJob::State::failed);
    workspace->setConflictJob(job());
    ASSERT_EQ(sheets->presentedSurface(), SheetCoordinator::Surface::conflictReview);
    ConflictReviewSheet* sheet = shown();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->answer(), "Keep Both");
    EXPECT_EQ(sheet->nameField().text(), "a.txt");
    EXPECT_FALSE(sheet->nameField().isEnabled());
    std::vector<QString> offered;
    for (QRadioButton* choice : sheet->findChildren<QRadioButton*>())
        offered.push_back(choice->text());
    EXPECT_EQ(offered, ConflictReviewSheet::answers());
    // Literal titles pin the wording too; comparing with answers() alone would let a changed title
    // pass.
    EXPECT_EQ(offered, (std::vector<QString>{
                           "Replace", "Replace If Newer", "Replace If Size Differs",
                           "Replace If Newer or Size Differs", "Skip", "Keep Both", "Rename"}));

    sheet->cancelButton().click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheets->presented(); }, 5000));
    EXPECT_EQ(workspace->conflictJob(), std::nullopt);
    EXPECT_EQ(job().state, DownloadJob::State::failed) << "Cancel answers nothing";
}

TEST_F(ConflictSheet, ContinueAppliesTheAnswerAndCloses) {
    workspace->setConflictJob(job());
    ConflictReviewSheet* sheet = shown();
    ASSERT_NE(sheet, nullptr);
    // Keep Both is preselected, so this applies it: a.txt is taken in the folder and the download
    // becomes "a (2).txt".
    sheet->continueButton().click();
    EXPECT_EQ(workspace->conflictJob(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->changingFiles(); }, 10000));
    // Not connected: the answer is saved and the row waits, paused.
    EXPECT_EQ(job().state, DownloadJob::State::paused);
    EXPECT_EQ(job().record.localName, "a (2).txt");
    // Read back from the store as well, to show the new name was saved and not only changed in
    // memory.
    EXPECT_EQ(workspace->store()->savedTransfer(record.id)->localName, "a (2).txt");
    EXPECT_EQ(workspace->error(), std::nullopt);
}

TEST_F(ConflictSheet, ARenameNeedsANameAndAnUnsafeOneIsRefused) {
    workspace->setConflictJob(job());
    ConflictReviewSheet* sheet = shown();
    ASSERT_NE(sheet, nullptr);
    sheet->choose("Rename");
    EXPECT_TRUE(sheet->nameField().isEnabled());
    // Three spaces trim to nothing, so Continue is disabled.
    sheet->nameField().setText("   ");
    EXPECT_FALSE(sheet->continueButton().isEnabled());
    // The sheet itself only asks for a name that isn't blank, so Continue is enabled here; the
    // refusal comes when the workspace applies the answer.
    sheet->nameField().setText("../a.txt");
    ASSERT_TRUE(sheet->continueButton().isEnabled());
    sheet->continueButton().click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->error().has_value(); }, 10000));
    EXPECT_EQ(job().state, DownloadJob::State::failed);
    EXPECT_EQ(sheets->presentedSurface(), SheetCoordinator::Surface::error)
        << "the failure's alert follows the sheet";
}

} // namespace
} // namespace tervalane
