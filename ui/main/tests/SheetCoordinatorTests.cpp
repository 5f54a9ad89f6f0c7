/*
 * Checks that the main window shows the workspace's requests as sheets, one at a time, and that a
 * sheet and the value behind it end together. The tests set values on a real workspace, such as an
 * error, a folder request or an upload to recover, and ask the SheetCoordinator which surface is
 * presented. They then close the sheet by key or button and look for the cleared value, or clear
 * the value and look for the closed sheet. The Go to Folder tests also follow the typed path on to
 * the local pane, the folder chooser or a refusal.
 */
#include "testing/ChildProcess.h"
#include "transport/TervalaneError.h"
#include "ui/connect/ConnectDialog.h"
#include "ui/main/FolderNavigationSheet.h"
#include "ui/main/SheetCoordinator.h"
#include "ui/main/UploadRecoverySheet.h"
#include "ui/main/tests/MainWindowTesting.h"
#include "ui/permissions/RemotePermissionsSheet.h"
#include "ui/upload/UploadReviewSheet.h"
#include "workspace/tests/NavigationTesting.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <stdexcept>

namespace tervalane::testing {
namespace {

using Surface = SheetCoordinator::Surface;

// A shown window over a workspace whose local pane shows tree/ (holding
// notes.txt and sub/), with a chooser that records what it is asked.
class WindowSheets : public MainWindowTest {
protected:
    WindowSheets() {
        std::filesystem::create_directories(tree + "/sub");
        writeTextFile(tree + "/notes.txt", "notes");
        workspace->setFolderChooser(chooser);
        showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Starts the choice without awaiting it; the wait that follows runs the event loop until
        // tree is listed.
        choice = std::make_unique<QCoro::Task<>>(workspace->useLocalFolder(tree, true));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return workspace->localDirectory() == tree && !workspace->localBusy(); }, 10000));
    }
    // Runs before the members are destroyed, so a listing still under way gets up to ten seconds
    // to end while its workspace and folders exist.
    ~WindowSheets() override {
        (void)QTest::qWaitFor([&] { return !workspace->localBusy(); }, 10000);
    }

    SheetCoordinator& sheets() { return window->sheets(); }
    std::optional<Surface> shown() { return sheets().presentedSurface(); }
    // Call this only while Go to Folder is the presented sheet: the expectation records a wrong
    // one but does not end the test.
    FolderNavigationSheet& goToFolder() {
        auto* sheet = qobject_cast<FolderNavigationSheet*>(sheets().presented());
        EXPECT_NE(sheet, nullptr);
        return *sheet;
    }
    // Has the same precondition as goToFolder(), for the error alert.
    QMessageBox& errorAlert() {
        auto* alert = qobject_cast<QMessageBox*>(sheets().presented());
        EXPECT_NE(alert, nullptr);
        return *alert;
    }
    // Takes the first button whose text matches exactly. Without a match it records a failure and
    // returns null.
    QPushButton* button(QWidget& parent, const QString& text) {
        for (QPushButton* button : parent.findChildren<QPushButton*>())
            if (button->text() == text)
                return button;
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }
    // Lets a dismissal's deferred work run.
    void settle() { QTest::qWait(50); }

    const std::string tree = folder.file("tree");
    // Lies beside tree and so outside the chosen root. It does not exist until a test creates it.
    const std::string outside = folder.file("outside");
    std::shared_ptr<RecordingChooser> chooser = std::make_shared<RecordingChooser>();
    std::unique_ptr<QCoro::Task<>> choice;
};

TEST_F(WindowSheets, ASecondValueWaitsAndTheFirstInOrderComesNext) {
    workspace->beginGoToFolder(Pane::local);
    ASSERT_EQ(shown(), Surface::goToFolder);
    // A QPointer turns null when its dialog is deleted, so the later comparison also shows that
    // the first sheet is still alive.
    QPointer<QDialog> first = sheets().presented();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);

    // The error is set before the connect flag, yet connect is shown first below. Waiting values
    // are taken in the coordinator's fixed order and not in the order they were set.
    workspace->setError("The listing failed.");
    workspace->setShowConnect(true);
    EXPECT_EQ(shown(), Surface::goToFolder);
    EXPECT_EQ(sheets().presented(), first);

    // Escape: the request is cleared, and the connect sheet (attached
    // before the alert) comes up.
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_FALSE(workspace->folderRequest());
    ASSERT_EQ(shown(), Surface::connect);
    EXPECT_NE(qobject_cast<ConnectDialog*>(sheets().presented()), nullptr);

    // Clearing the flag in the workspace, with no key or button involved, also frees the place for
    // the next value.
    workspace->setShowConnect(false);
    ASSERT_EQ(shown(), Surface::error);
    EXPECT_EQ(errorAlert().text(), "The listing failed.");
    // Showing the alert leaves the error set; it is closing the alert that clears it.
    EXPECT_TRUE(workspace->error());
}

TEST_F(WindowSheets, TheErrorAlertClearsTheErrorAndShowsALaterOneAgain) {
    // The tags must appear as typed, because an error's text may contain anything and is not to be
    // read as markup.
    workspace->setError("First <b>failure</b>.");
    ASSERT_EQ(shown(), Surface::error);
    QMessageBox& alert = errorAlert();
    EXPECT_EQ(alert.windowTitle(), "Tervalane");
    EXPECT_EQ(alert.textFormat(), Qt::PlainText);
    EXPECT_EQ(alert.windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert.text(), "First <b>failure</b>.");
    ASSERT_EQ(alert.buttons().size(), 1);

    button(alert, "OK")->click();
    EXPECT_FALSE(workspace->error());
    EXPECT_EQ(shown(), std::nullopt);

    workspace->setError("Second failure.");
    ASSERT_EQ(shown(), Surface::error);
    EXPECT_EQ(errorAlert().text(), "Second failure.");
    // QMessageBox lets Escape press the button when there is just one, so this takes the same way
    // out as OK.
    QTest::keyClick(&errorAlert(), Qt::Key_Escape);
    EXPECT_FALSE(workspace->error());
}

TEST_F(WindowSheets, ClearingOrReplacingTheValueClosesOrReplacesTheSheet) {
    workspace->setShowConnect(true);
    ASSERT_EQ(shown(), Surface::connect);
    QPointer<QDialog> connectSheet = sheets().presented();
    // Cancel closes it through the workspace's value.
    QTest::keyClick(connectSheet, Qt::Key_Escape);
    EXPECT_FALSE(workspace->showConnect());
    EXPECT_EQ(shown(), std::nullopt);

    workspace->beginGoToFolder(Pane::local);
    const WorkspaceModel::FolderRequest first = *workspace->folderRequest();
    QPointer<QDialog> sheet = sheets().presented();
    // Differs from the first request in its id alone, with the same pane and folder. A new id is
    // therefore enough to replace the sheet.
    WorkspaceModel::FolderRequest second = first;
    second.id = Uuid::random();
    workspace->setFolderRequest(second);
    // The old sheet's closing leaves the new request alone.
    ASSERT_EQ(shown(), Surface::goToFolder);
    // Holds whether the old dialog has been deleted, which leaves the QPointer null, or merely
    // closed.
    EXPECT_NE(sheets().presented(), sheet);
    EXPECT_EQ(goToFolder().request().id, second.id);
    EXPECT_EQ(workspace->folderRequest()->id, second.id);

    workspace->setFolderRequest(std::nullopt);
    EXPECT_EQ(shown(), std::nullopt);
}

TEST_F(WindowSheets, ClosingGoToFolderLetsAFolderOutsideTheRootBeChosen) {
    std::filesystem::create_directories(outside);
    workspace->beginGoToFolder(Pane::local);
    FolderNavigationSheet& sheet = goToFolder();
    sheet.field().setText(QString::fromStdString(outside));
    sheet.goButton().click();
    EXPECT_EQ(shown(), std::nullopt);
    EXPECT_FALSE(workspace->folderRequest());
    // The chooser may be asked some turns of the event loop after the click, once the sheet has
    // given the window back, so both waits are needed before reading its record.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser->opened.empty(); }, 5000));
    // The typed path is not opened directly: it becomes the folder in which the chooser starts.
    EXPECT_EQ(chooser->opened.front().request.startFolder, outside);
}

TEST_F(WindowSheets, GoToFolderEnablesGoForAnyTextAndFocusesTheField) {
    workspace->beginGoToFolder(Pane::local);
    FolderNavigationSheet& sheet = goToFolder();
    EXPECT_EQ(sheet.width(), 460);
    // The field starts out with the folder the pane shows.
    EXPECT_EQ(sheet.field().text().toStdString(), tree);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.field().hasFocus(); }, 5000));
    // The button looks for any character at all, so two spaces count as text. Whether the path
    // makes sense is decided after Go.
    for (const auto& [text, enabled] :
         std::vector<std::pair<QString, bool>>{{"", false}, {"  ", true}, {"sub", true}}) {
        sheet.field().setText(text);
        EXPECT_EQ(sheet.goButton().isEnabled(), enabled) << text.toStdString();
    }
    // Return with an empty field does nothing.
    sheet.field().clear();
    QTest::keyClick(&sheet.field(), Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.alert(), nullptr);

    // A folder inside the root is listed, and the sheet closes.
    sheet.field().setText("sub");
    QTest::keyClick(&sheet.field(), Qt::Key_Return);
    EXPECT_EQ(shown(), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return workspace->localDirectory() == tree + "/sub" && !workspace->localBusy(); },
        10000));
}

TEST_F(WindowSheets, EscapeInGoToFolderContactsNothing) {
    workspace->beginGoToFolder(Pane::local);
    FolderNavigationSheet& sheet = goToFolder();
    sheet.field().setText("sub");
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(shown(), std::nullopt);
    EXPECT_FALSE(workspace->folderRequest());
    // Without this check, a listing that had started but not yet ended would still show tree as
    // the directory and go unnoticed.
    EXPECT_FALSE(workspace->localBusy());
    EXPECT_EQ(workspace->localDirectory(), tree);
}

// Each refusal's message, its alert, and the text kept for correcting it.
TEST_F(WindowSheets, GoToFolderShowsEachRefusalAndKeepsThePath) {
    const QString check = "\n\nCheck that the folder still exists and that you have permission "
                          "to open it. Your entered path has been kept.";
    const QString safely =
        "This folder path could not be opened safely. Check the spelling, remove unsupported "
        "control characters, and choose a folder inside the selected location. Your entered "
        "path has been kept.";
    const QString busy = "The workspace is busy or its connection changed. Cancel this sheet, "
                         "wait for the current operation to finish, then reopen Go to Folder "
                         "for the current location.";
    // Built from the same error the workspace would meet for a file, so the expectation follows
    // the description's wording.
    const QString notAFolder =
        QString::fromStdString(TervalaneError::localIO(ENOTDIR).description()) + check;
    // The link leads to a folder inside the root and is refused all the same, so the target's
    // place does not matter.
    std::filesystem::create_symlink(tree + "/sub", tree + "/link");
    struct Case {
        QString typed;
        // The pane moved to sub/ while the sheet was open.
        bool moved;
        QString message;
    };
    // The z in the first path also ends the escape: a hex digit after \x01 would be read as part
    // of it. The moved case stands last because it leaves the pane in sub/, where "link" and
    // "notes.txt" would not be found.
    for (const Case& refused : std::vector<Case>{{"a\x01z", false, safely},
                                                 {"link", false, safely},
                                                 {"notes.txt", false, notAFolder},
                                                 {"..", true, busy}}) {
        SCOPED_TRACE(refused.typed.toStdString());
        workspace->beginGoToFolder(Pane::local);
        FolderNavigationSheet& sheet = goToFolder();
        // The sheet still holds the request for tree while the pane goes on to sub/. Applied now,
        // ".." would count from another folder than the one the user saw, so it is refused as out
        // of date.
        if (refused.moved) {
            workspace->go("sub", Pane::local, std::nullopt);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->localBusy(); }, 10000));
        }
        // Read after the move, so for the last case it is tree/sub that must stay unchanged.
        const std::optional<std::string> before = workspace->localDirectory();
        sheet.field().setText(refused.typed);
        sheet.goButton().click();
        ASSERT_NE(sheet.alert(), nullptr);
        EXPECT_EQ(sheet.alert()->windowTitle(), "Couldn’t Open Folder");
        EXPECT_EQ(sheet.alert()->textFormat(), Qt::PlainText);
        EXPECT_EQ(sheet.alert()->informativeText(), refused.message);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(workspace->localDirectory(), before);

        // Takes the focus away from the field, so that finding it there afterwards is the work of
        // closing the alert.
        sheet.goButton().setFocus();
        button(*sheet.alert(), "Review Path")->click();
        settle();
        EXPECT_EQ(sheet.alert(), nullptr);
        EXPECT_EQ(sheet.field().text(), refused.typed);
        // The field takes the focus once the sheet is the active window again.
        EXPECT_EQ(sheet.focusWidget(), &sheet.field());
        // Ends this request, so the next round opens a sheet of its own.
        sheet.reject();
        EXPECT_FALSE(workspace->folderRequest());
    }
}

TEST_F(WindowSheets, TheUploadReviewComesAndGoesWithItsFlagAndDropsWhatItDidNotHandOn) {
    // Not one of the application's drop folders: the review's end leaves it.
    const std::string staged = folder.file("staged");
    std::filesystem::create_directories(staged);
    writeTextFile(staged + "/a.txt", "a");
    // Runs once with the Cancel button and once with Escape, which must have the same effect.
    for (const bool escape : {false, true}) {
        // Set before the flag, so the drop is already there when the sheet comes up.
        workspace->setPendingDrop(FinderDrop{staged, {staged + "/a.txt"}, RemotePath::root(), {}});
        workspace->setShowUpload(true);
        ASSERT_EQ(shown(), Surface::upload);
        auto* sheet = qobject_cast<UploadReviewSheet*>(sheets().presented());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_FALSE(sheet->uploadButton().isEnabled()) << "no session";
        if (escape)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            sheet->cancelButton().click();
        settle();
        EXPECT_EQ(shown(), std::nullopt) << escape;
        EXPECT_FALSE(workspace->showUpload()) << escape;
        EXPECT_EQ(workspace->pendingDrop(), std::nullopt) << escape;
        // The second round stages the same file again, so it also depends on the first having left
        // it in place.
        EXPECT_TRUE(std::filesystem::exists(staged + "/a.txt")) << escape;
    }
}

TEST_F(WindowSheets, APermissionsRequestGetsItsOwnSheetAndEscapeClearsIt) {
    // Carries one remote item but no connection, so the sheet has to come up without anything to
    // read from.
    workspace->setFileRequest(std::make_shared<const BrowserRequest>(
        BrowserRequest{.kind = BrowserCommand::permissions,
                       .pane = Pane::remote,
                       .row = std::nullopt,
                       .permissionItems = {RemoteEntry("a.txt", EntryKind::file)},
                       .directory = std::nullopt,
                       .remote = RemotePath::root(),
                       .connection = std::nullopt,
                       .deletionItems = {}}));
    ASSERT_EQ(shown(), Surface::permissions);
    auto* sheet = qobject_cast<RemotePermissionsSheet*>(sheets().presented());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(sheet->reading()) << "no session, nothing read";
    EXPECT_FALSE(sheet->applyButton().isEnabled());
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_EQ(shown(), std::nullopt);
    // Escape must clear the workspace's request too, or the value would outlast its sheet.
    EXPECT_EQ(workspace->fileRequest(), nullptr);
}

TEST_F(WindowSheets, TheRecoverySheetNamesTheFileOrFolderAndResumesOnlyWhenItCan) {
    UploadBatch batch;
    batch.id = Uuid::random();
    batch.site = "files.example.com";
    batch.directory = "/docs/<b>reports</b>";
    batch.state = "Needs Review";
    UploadBatch staged = batch;
    // An id of its own makes this a second batch and not a new state of the first.
    staged.id = Uuid::random();
    staged.recovery.emplace();
    staged.recovery->remote = StagedUpload({"docs"}, ".tervalane-upload-x", "a.txt", "1");
    struct Case {
        const UploadBatch& batch;
        const char* subject;
    };
    // Both batches have the same directory. The second also has a staged remote file, and that
    // file's name, a.txt, takes the directory's place in the subject. The tags in the directory
    // check that it is shown as plain text.
    for (const Case& c : {Case{batch, "/docs/<b>reports</b> to files.example.com"},
                          Case{staged, "a.txt to files.example.com"}}) {
        workspace->setUploadToRecover(c.batch);
        ASSERT_EQ(shown(), Surface::uploadRecovery) << c.subject;
        auto* sheet = qobject_cast<UploadRecoverySheet*>(sheets().presented());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->subject().text().toStdString(), c.subject);
        EXPECT_EQ(sheet->subject().textFormat(), Qt::PlainText);
        // Not connected: the workspace cannot recover it.
        EXPECT_FALSE(workspace->canRecover(c.batch));
        EXPECT_FALSE(sheet->resumeButton().isEnabled()) << c.subject;
        // As it is not the default button, Return does not start a resume by accident.
        EXPECT_FALSE(sheet->resumeButton().isDefault());
        sheet->resumeButton().click();
        EXPECT_TRUE(workspace->uploadToRecover()) << "a disabled resume does nothing";
        QTest::keyClick(sheet, Qt::Key_Escape);
        settle();
        EXPECT_EQ(shown(), std::nullopt);
        EXPECT_FALSE(workspace->uploadToRecover());
        EXPECT_FALSE(workspace->uploading()) << "nothing was started";
    }
    // Both rounds above ended with Escape; this one ends with the Cancel button.
    workspace->setUploadToRecover(batch);
    qobject_cast<UploadRecoverySheet*>(sheets().presented())->cancelButton().click();
    settle();
    EXPECT_FALSE(workspace->uploadToRecover());
}

// The message is made from the exception alone, so no window or workspace is set up. An exception
// of a standard type supplies its what() text, and the same advice follows as for a refused path.
TEST(FolderNavigationMessage, AnotherErrorGivesItsDescriptionAndTheAdvice) {
    EXPECT_EQ(FolderNavigationSheet::message(
                  std::make_exception_ptr(std::runtime_error("The disk went away."))),
              "The disk went away.\n\nCheck that the folder still exists and that you have "
              "permission to open it. Your entered path has been kept.");
}

} // namespace
} // namespace tervalane::testing
