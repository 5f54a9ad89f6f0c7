/*
 * Drives the file operation sheet against real workspaces on a local folder, an OpenSSH server and
 * a scripted FTP server. A test asks the workspace for an operation, the fixture's open() builds a
 * sheet from the resulting request and clears it, and the test then works the field, box and
 * buttons and checks the widgets and the files on disk. File work and listings run asynchronously,
 * so tests wait on conditions with a timeout while the event loop turns. The sheet must go before
 * the workspace, and running work must end before the folders and servers are taken away.
 */
#include "testing/OpenSshServer.h"
#include "testing/PatternedBytes.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/SshKeys.h"
#include "testing/TemporaryFolder.h"
#include "ui/fileops/FileOperationSheet.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Pane = WorkspaceModel::Pane;

// Never destroyed: tearing the application down among the exit handlers
// would meet Qt's own statics already gone.
QApplication& widgetApplication() {
    // QApplication keeps a reference to argc and expects argv to stay valid for its whole life, so
    // neither may be a local of this call.
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    // Made on the first call only; later fixtures in the same process get the same application.
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// A real workspace showing a local folder, and the sheet for its requests.
class Sheets : public ::testing::Test {
protected:
    // Checks here are EXPECT, not ASSERT: the fatal form returns from the function, which gtest
    // does not allow in a constructor.
    Sheets() {
        environment.home(folder.path());
        fs::create_directories(shown + "/sub");
        // With "report (2).txt" already there, the next free copy of "report.txt" is number 3,
        // while "plain" has neither an extension nor a copy. Each file holds its own name as its
        // content.
        for (const char* name : {"report.txt", "report (2).txt", "plain"})
            std::ofstream(shown + "/" + name) << name;
        // Built only after the home folder is redirected and the files exist, so that the first
        // listing already has the rows the tests look up.
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        testing::LocalChoice choice(*workspace, shown);
        EXPECT_TRUE(QTest::qWaitFor([&] { return choice.ended(); }, 10000));
        EXPECT_EQ(choice.outcome(), "success");
        parent.resize(800, 600);
        parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    // The sheet refers to the workspace, so it goes first. The wait then lets running work end
    // while the workspace and folder are still there; its result is dropped, so teardown goes on
    // after ten seconds in any case.
    ~Sheets() override {
        sheet.reset();
        (void)QTest::qWaitFor(
            [&] { return !workspace->changingFiles() && !workspace->localBusy(); }, 10000);
    }

    FileRow row(const std::string& name) const {
        for (const FileRow& listed : workspace->localRows())
            if (listed.name() == name)
                return listed;
        // A missing name fails the test without stopping it, so the caller still needs a row to
        // work with: an empty one of unknown kind.
        ADD_FAILURE() << "no row " << name;
        return FileRow("", "", EntryKind::unknown);
    }
    // For trash the item must be set, since it is dereferenced to make the list of items to
    // delete. The other kinds pass it on as it is, and a new folder has none.
    FileOperationSheet& open(BrowserCommand kind, std::optional<FileRow> item) {
        if (kind == BrowserCommand::trash)
            workspace->requestDeletion({*item}, Pane::local);
        else
            workspace->request(kind, Pane::local, item);
        EXPECT_TRUE(workspace->fileRequest());
        sheet =
            std::make_unique<FileOperationSheet>(*workspace->fileRequest(), *workspace, &parent);
        // Cleared so that the check at the top of the next open() sees a newly made request and
        // not this one left over.
        workspace->setFileRequest(nullptr);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return *sheet;
    }
    // Reads the button right after the text is set, without turning the event loop, so it also
    // demands that validation happens within the text change itself.
    bool enabledFor(const QString& text) {
        sheet->field()->setText(text);
        return sheet->confirmButton().isEnabled();
    }

    // Declared first because the parent widget below can only be constructed once an application
    // exists.
    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    const std::string shown = folder.file("R");
    std::unique_ptr<WorkspaceModel> workspace;
    QWidget parent;
    // Declared last, so destroyed first. The sheet is also a Qt child of the parent widget: if the
    // parent went first it would delete the sheet, and this pointer would delete it again.
    std::unique_ptr<FileOperationSheet> sheet;
};

TEST_F(Sheets, NamesAreValidatedAsTheWorkersDo) {
    open(BrowserCommand::folder, std::nullopt);
    EXPECT_EQ(sheet->width(), 520);
    // The surrogate 0xD800 stands without its partner and so has no valid UTF-8 form. The two long
    // names sit on either side of the length limit: 1024 characters pass, 1025 do not.
    const struct {
        QString text;
        bool enabled;
    } cases[] = {
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"tab\there", false},
        {".tervalane-x", false},
        {QString(QChar(0xD800)) + "x", false},
        {QString(1024, 'n'), true},
        {QString(1025, 'n'), false},
        {"fine", true},
    };
    // One sheet serves all cases, which also shows that the button comes back on after a refused
    // name. A failure prints the length, since some of these texts cannot be printed sensibly.
    for (const auto& c : cases)
        EXPECT_EQ(enabledFor(c.text), c.enabled) << c.text.size();
}

TEST_F(Sheets, RenameStartsWithTheNameAndNeedsAnotherOne) {
    open(BrowserCommand::rename, row("plain"));
    EXPECT_EQ(sheet->field()->text(), "plain");
    // The name is unchanged at this point, so there is nothing to rename and the button stays off.
    EXPECT_FALSE(sheet->confirmButton().isEnabled());
    EXPECT_TRUE(enabledFor("plain2"));
    EXPECT_TRUE(sheet->confirmButton().isDefault());
    // Return in a line edit reaches the dialog's default button, so no click is needed. The rename
    // itself runs later, hence the wait for the new name on disk.
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(shown + "/plain2"); }, 10000));
}

TEST_F(Sheets, DuplicateOffersTheNextFreeCopyName) {
    open(BrowserCommand::duplicate, row("report.txt"));
    // Number 2 is taken by the file made in the fixture, so the offer is 3, placed before the
    // extension.
    EXPECT_EQ(sheet->field()->text(), "report (3).txt");
    // open() constructs the new sheet before its assignment drops the old one; without this reset
    // two sheets would exist for a moment.
    sheet.reset();
    open(BrowserCommand::duplicate, row("plain"));
    EXPECT_EQ(sheet->field()->text(), "plain (2)");
}

// Runs three operations in one workspace, one after another. Return is enough for a new folder and
// a duplicate, while a move with a valid destination must still be confirmed by other means.
TEST_F(Sheets, ReturnConfirmsWhatCreatesOrNamesButNeverAMove) {
    const struct {
        BrowserCommand kind;
        std::optional<std::string> item;
        std::string made;
        bool confirms;
    } cases[] = {
        {BrowserCommand::folder, std::nullopt, "made", true},
        {BrowserCommand::duplicate, "plain", "plain (2)", true},
        {BrowserCommand::move, "plain", "sub/plain", false},
    };
    for (const auto& c : cases) {
        open(c.kind, c.item ? std::optional<FileRow>(row(*c.item)) : std::nullopt);
        // The sheet for a local move has no text field; its destination is set through
        // chooseDestination() instead.
        if (sheet->field())
            sheet->field()->setText(QString::fromStdString(c.made));
        else
            sheet->chooseDestination(shown + "/sub");
        // Without this check the move case would pass for the wrong reason: Return does nothing on
        // a disabled button either.
        ASSERT_TRUE(sheet->confirmButton().isEnabled()) << rawValue(c.kind);
        // The key goes where a real key press would go, to the focused widget, or to the sheet
        // itself when nothing has the focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet.get(),
                        Qt::Key_Return);
        if (c.confirms) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(shown + "/" + c.made); }, 10000))
                << rawValue(c.kind);
        } else {
            // That nothing happens cannot be waited for as a condition, so the event loop gets 100
            // ms in which a wrongly started move would show.
            QTest::qWait(100);
            EXPECT_TRUE(sheet->isVisible()) << rawValue(c.kind);
            EXPECT_FALSE(workspace->changingFiles());
        }
        // The next case looks up its row in the local listing, so the operation and the refresh
        // behind it have to be over first.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !workspace->changingFiles() && !workspace->localBusy(); }, 10000));
        sheet.reset();
    }
    // "plain" was copied and offered for moving, but it must still be in its place.
    EXPECT_TRUE(fs::exists(shown + "/plain"));
}

TEST_F(Sheets, ReturnNeverDeletesAndEscapeCancels) {
    open(BrowserCommand::trash, row("plain"));
    EXPECT_TRUE(sheet->confirmButton().isEnabled());
    EXPECT_FALSE(sheet->confirmButton().isDefault());
    // In a dialog an auto-default button becomes the default when it gets the focus, so switching
    // off the default alone would still let Return delete.
    EXPECT_FALSE(sheet->confirmButton().autoDefault());
    const auto texts = sheet->findChildren<QLabel*>();
    // The sheet gives no accessor for this text, so all its labels are searched.
    EXPECT_TRUE(std::ranges::any_of(texts, [](QLabel* label) {
        return label->text() == "Move this item to the computer\u2019s Trash?";
    }));
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    QTest::qWait(100);
    // The button was enabled when Return was pressed, so the file's survival is due to the key
    // being ignored and not to a disabled button.
    EXPECT_TRUE(fs::exists(shown + "/plain"));
    EXPECT_TRUE(sheet->isVisible());
    // QDialog turns Escape into a rejection during the key event itself, so the result can be read
    // at once.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
}

TEST_F(Sheets, OnlyDeletionsConfirmInRedForLightAndDarkButtons) {
    const auto labelOf = [](const QPushButton& button, QPalette::ColorGroup group) {
        return button.palette().color(group, QPalette::ButtonText);
    };
    // Hue is an angle that wraps at 360, so red lies at both ends: 350 and 10 both count, 30 does
    // not. A grey has hue -1, which would pass the first comparison, but its saturation of 0 rules
    // it out.
    const auto reddish = [](const QColor& color) {
        const int hue = color.hslHue();
        return color.hslSaturation() > 150 && (hue <= 15 || hue >= 345);
    };
    // Kept both as the reference for buttons that must not be red and to put the application back
    // afterwards.
    const QPalette standard = QApplication::palette();
    QPalette dark = standard;
    dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::ButtonText, Qt::white);

    open(BrowserCommand::trash, row("plain"));
    // Read before the palette changes, because the last comparison needs the light and the dark
    // result side by side.
    const QColor onLight = labelOf(sheet->confirmButton(), QPalette::Active);
    EXPECT_TRUE(reddish(onLight)) << onLight.name().toStdString();
    EXPECT_TRUE(reddish(labelOf(sheet->confirmButton(), QPalette::Inactive)));
    // A disabled button keeps the ordinary disabled colour; a red one would look ready to be
    // pressed.
    EXPECT_EQ(labelOf(sheet->confirmButton(), QPalette::Disabled),
              standard.color(QPalette::Disabled, QPalette::ButtonText));
    EXPECT_EQ(labelOf(sheet->cancelButton(), QPalette::Active),
              standard.color(QPalette::Active, QPalette::ButtonText));

    // A switch to dark buttons: a lighter red that still reads on them.
    QApplication::setPalette(dark);
    QCoreApplication::processEvents(); // the change reaches the sheet's buttons in a later turn
    const QColor onDark = labelOf(sheet->confirmButton(), QPalette::Active);
    // Restored as soon as the colour is read. The palette belongs to the application, which later
    // tests in this process share.
    QApplication::setPalette(standard);
    EXPECT_TRUE(reddish(onDark)) << onDark.name().toStdString();
    // Lightness runs from 0 to 255, so 128 splits it in the middle: the red must fall in the upper
    // half on dark buttons and in the lower half on light ones.
    EXPECT_GT(onDark.lightness(), 128);
    EXPECT_LT(onLight.lightness(), 128);

    sheet.reset();
    // A rename is confirmed with the standard label colour, which shows that the red belongs to
    // the deletion and not to the confirm button as such.
    open(BrowserCommand::rename, row("plain"));
    EXPECT_EQ(labelOf(sheet->confirmButton(), QPalette::Active),
              standard.color(QPalette::Active, QPalette::ButtonText));
}

TEST_F(Sheets, AMoveToTheShownFolderIsNotOffered) {
    open(BrowserCommand::move, row("plain"));
    // No destination has been chosen yet, so there is nothing to confirm.
    EXPECT_FALSE(sheet->confirmButton().isEnabled());
    // The trailing slash makes the text differ from the shown folder's path while naming the same
    // folder, so a plain string comparison would not be enough.
    sheet->chooseDestination(*workspace->localDirectory() + "/");
    EXPECT_FALSE(sheet->confirmButton().isEnabled());
    sheet->chooseDestination(*workspace->localDirectory() + "/sub");
    EXPECT_TRUE(sheet->confirmButton().isEnabled());
    EXPECT_FALSE(sheet->confirmButton().isDefault());
}

TEST_F(Sheets, TheStaleLineFollowsTheWorkspace) {
    open(BrowserCommand::rename, row("plain"));
    sheet->field()->setText("other");
    EXPECT_FALSE(sheet->staleLine().isVisible());
    EXPECT_TRUE(sheet->confirmButton().isEnabled());
    // The file grows from 5 bytes ("plain") to 7 ("changed"), so the listed size differs even if
    // the modification time should come out the same.
    std::ofstream(shown + "/plain") << "changed";
    // The sheet compares against the workspace's rows, not the disk: the change counts only once a
    // new listing has arrived.
    workspace->refresh(Pane::local);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->localBusy(); }, 10000));
    EXPECT_TRUE(sheet->staleLine().isVisible());
    EXPECT_FALSE(sheet->confirmButton().isEnabled());
}

TEST_F(Sheets, NothingIsConfirmedWhileAnotherOperationRuns) {
    open(BrowserCommand::folder, std::nullopt);
    sheet->field()->setText("made");
    EXPECT_TRUE(sheet->confirmButton().isEnabled());
    const auto token = CancellationToken::make();
    // Only marks an operation as running; no file is touched. The same token has to be handed back
    // to end it.
    workspace->markFileOperation(token, true);
    // No wait comes between the mark and the check, so the sheet must follow the workspace at
    // once, in both directions.
    EXPECT_FALSE(sheet->confirmButton().isEnabled());
    workspace->markFileOperation(token, false);
    EXPECT_TRUE(sheet->confirmButton().isEnabled());
}

// A workspace with a session on a server, and the sheet for its requests.
// The server lives in the deriving fixture, which ends the session in its
// destructor (close()) while the server still runs.
class ConnectedSheets : public ::testing::Test {
protected:
    // Connecting is left to the deriving constructors: the server is their member and does not
    // exist yet while this base is being built.
    ConnectedSheets() { environment.home(folder.path()); }

    void connect(const Connection& connection, const RemotePath& start) {
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        auto outcome = testing::startConnecting(*workspace, connection, start);
        // Two separate waits: first for the connection attempt to report its end, then for the
        // workspace to finish what it still does on the remote side, so that row() finds a
        // complete listing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->calls > 0; }, 20000));
        EXPECT_FALSE(outcome->error);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->remoteBusy(); }, 20000));
        // The first connection is recorded as recent; its store call ends first.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Asked for anew on each turn, and a missing task counts as finished.
                const auto& recording = workspace->recentUpdateTask();
                return !recording || recording->finished();
            },
            20000));
        parent.resize(800, 600);
        parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    // The order matters: the sheet goes before the workspace it refers to, running work is waited
    // out, and resetting the workspace then ends the session. The workspace is null if connect()
    // was never reached.
    void close() {
        sheet.reset();
        if (workspace)
            (void)QTest::qWaitFor(
                [&] { return !workspace->changingFiles() && !workspace->remoteBusy(); }, 20000);
        workspace.reset();
    }

    FileRow row(const std::string& name) const {
        for (const FileRow& listed : workspace->remoteRows())
            if (listed.name() == name)
                return listed;
        ADD_FAILURE() << "no row " << name;
        return FileRow("", "", EntryKind::unknown);
    }
    // Takes the request itself, so a test can hold on to it and change the server between asking
    // and opening. Showing the sheet is what starts the review of a deletion.
    FileOperationSheet& open(std::shared_ptr<const BrowserRequest> request) {
        EXPECT_TRUE(request);
        sheet = std::make_unique<FileOperationSheet>(*request, *workspace, &parent);
        workspace->setFileRequest(nullptr);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return *sheet;
    }
    // The box appears only when a review has succeeded, so its visibility stands for "the contents
    // have been counted".
    bool reviewed() const { return sheet->exclusiveBox()->isVisible(); }
    // Any review alert the sheet put up, now or earlier.
    bool alerted() const { return !sheet->findChildren<QMessageBox*>().isEmpty(); }
    void clickInAlert(const QString& button) {
        // The pointer turns null when the alert is deleted, so the wait below proves that it is
        // gone and not merely hidden.
        QPointer<QMessageBox> alert = sheet->reviewAlert();
        ASSERT_TRUE(alert);
        for (QAbstractButton* each : alert->buttons())
            if (each->text() == button)
                each->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !alert; }, 5000));
    }
    // The expected alert text is the error's own description followed by a fixed explanation, so
    // tests differ only in the error case they pass.
    static std::string reviewFailure(TervalaneError::Case kind) {
        return TervalaneError(kind).description() +
               "\n\nTervalane needs a complete folder listing before deletion. Check that the "
               "server is reachable and this account can list the folder, then retry. No "
               "items were deleted.";
    }

    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    std::unique_ptr<WorkspaceModel> workspace;
    // The sheet is declared after its parent and so is destroyed before it, which keeps the parent
    // from deleting it a second time.
    QWidget parent;
    std::unique_ptr<FileOperationSheet> sheet;
};

// A session on OpenSSH showing a folder with a file and a folder of ten.
class ServerSheets : public ConnectedSheets {
protected:
    ServerSheets() {
        // The files have to exist before connect(), since the rows come from the listing made
        // there.
        fs::create_directories(server.rootFile("ten"));
        for (int i = 0; i < 10; ++i)
            std::ofstream(server.rootFile("ten/f" + std::to_string(i))) << i;
        std::ofstream(server.rootFile("single")) << "one";
        connect();
    }
    ~ServerSheets() override { close(); }

    // Takes the fingerprint and port from the running server, so the session accepts exactly this
    // host key. The preview test calls it again to log a second workspace in the same way.
    Connection connection() const {
        return Connection(
            TransferProtocol::sftp, server.host, server.port(), server.account().user, "", false,
            SSHCredentials(server.hostKey().fingerprint,
                           std::make_shared<SSHKeyFile>(testing::testClientKey().privatePath)),
            false, FTPFilenameEncoding::automatic);
    }
    void connect() {
        // The qualified name is needed: this connect() hides the one in the base class.
        ConnectedSheets::connect(connection(), RemotePath::absolute(server.remotePath("")));
    }

    testing::OpenSshServer server;
};

TEST_F(ServerSheets, AReviewedDeletionCountsEverythingAndWaitsForTheBox) {
    // Twelve items in all: the folder "ten", its 10 files, and "single". Folders count as items
    // themselves.
    workspace->requestDeletion({row("ten"), row("single")}, Pane::remote);
    open(workspace->fileRequest());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->exclusiveBox()->isVisible(); }, 20000));
    EXPECT_EQ(sheet->reviewLine()->text(),
              "Permanently delete the selected items and all their contents (12 items in total)?");
    EXPECT_FALSE(sheet->confirmButton().isEnabled());
    EXPECT_FALSE(sheet->confirmButton().isDefault());
    sheet->exclusiveBox()->setChecked(true);
    ASSERT_TRUE(sheet->confirmButton().isEnabled());
    sheet->confirmButton().click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(server.rootFile("ten")); }, 20000));
    // "ten" being gone says nothing yet about "single", so the whole operation has to end before
    // that is checked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->changingFiles(); }, 20000));
    EXPECT_FALSE(fs::exists(server.rootFile("single")));
    EXPECT_EQ(workspace->error(), std::nullopt);
}

TEST_F(ServerSheets, AFolderGoneBeforeItsReviewOffersRetry) {
    workspace->requestDeletion({row("ten")}, Pane::remote);
    // This copy keeps the request at hand while the folder is removed. The removal must come
    // before open(), because the review starts when the sheet is shown.
    const auto request = workspace->fileRequest();
    fs::remove_all(server.rootFile("ten"));
    open(request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->reviewAlert() != nullptr; }, 20000));
    EXPECT_EQ(sheet->reviewAlert()->text(), "Couldn\u2019t Review Folder Contents");
    EXPECT_EQ(sheet->reviewAlert()->informativeText().toStdString(),
              reviewFailure(TervalaneError::Case::changedSource));
    EXPECT_EQ(sheet->reviewLine()->text(),
              "Folder contents could not be reviewed. No items were deleted.");
    EXPECT_FALSE(sheet->confirmButton().isEnabled());

    // Back as it was: Retry reviews again.
    fs::create_directories(server.rootFile("ten"));
    // Only the alert's going and the sheet's staying open are checked, not how the second review
    // ends.
    clickInAlert("Retry");
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(ServerSheets, AServerMoveNeedsAnotherFolder) {
    workspace->request(BrowserCommand::move, Pane::remote, row("single"));
    open(workspace->fileRequest());
    EXPECT_FALSE(sheet->confirmButton().isDefault());
    // The destination is typed as a path, relative to the shown folder or absolute. The first
    // three entries all mean the shown folder or nothing and are refused; "ten" is a folder inside
    // it.
    const struct {
        QString text;
        bool enabled;
    } cases[] = {
        {"", false},  {".", false}, {QString::fromStdString(server.remotePath("")), false},
        {"..", true}, {"/", true},  {"ten", true},
    };
    for (const auto& c : cases) {
        sheet->field()->setText(c.text);
        // The login folder may be the root itself, where ".." cannot go.
        if (c.text == ".." && workspace->remotePath().isRoot())
            continue;
        // With the root shown, "/" is the shown folder itself, so the table's expectation would
        // not hold.
        if (c.text == "/" && workspace->remotePath().isRoot())
            continue;
        EXPECT_EQ(sheet->confirmButton().isEnabled(), c.enabled) << c.text.toStdString();
    }
}

TEST_F(ServerSheets, AFolderOf1000StoppedMidwayKeepsTheRestAndEverythingBeside) {
    fs::create_directories(server.rootFile("big"));
    for (int i = 0; i < 1000; ++i)
        std::ofstream(server.rootFile("big/e" + std::to_string(i))) << i;
    // "big" was made after the fixture's listing, so row() can find it only after a refresh.
    workspace->refresh(Pane::remote);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->remoteBusy(); }, 20000));
    workspace->requestDeletion({row("big")}, Pane::remote);
    open(workspace->fileRequest());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reviewed(); }, 60000));
    // 1000 files and the folder itself make 1001.
    EXPECT_EQ(sheet->reviewLine()->text(),
              "Permanently delete the selected items and all their contents (1001 items in "
              "total)?");
    sheet->exclusiveBox()->setChecked(true);
    sheet->confirmButton().click();
    // Checked right after the click: the operation must have its token at once, and the cancel
    // below dereferences it.
    ASSERT_TRUE(workspace->fileOperationToken());

    // Stop File Operation once some of the folder's entries are gone.
    const auto remaining = [&] {
        return std::distance(fs::directory_iterator(server.rootFile("big")),
                             fs::directory_iterator());
    };
    // At 900 or fewer, at least 100 files are gone; the stop is asked for while many remain, so
    // that the folder itself outlives it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return remaining() <= 900; }, 60000));
    workspace->fileOperationToken()->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->changingFiles(); }, 60000));

    // Counted again after the operation has ended, because deletions go on between the request to
    // stop and the actual stop.
    const auto left = remaining();
    EXPECT_GT(left, 0);
    // The stop may cut off the reply to a delete the server carried out: that
    // last one is then not counted as confirmed.
    const auto text = [](std::int64_t confirmed) {
        return RemoteRemoval::PartialFailure(confirmed,
                                             TervalaneError(TervalaneError::Case::cancelled))
            .description();
    };
    ASSERT_TRUE(workspace->error());
    // With 880 files left, 120 are gone from the disk: the message must report 120 confirmed, or
    // 119 if the reply to the last one was lost.
    EXPECT_TRUE(*workspace->error() == text(1000 - left) ||
                *workspace->error() == text(1000 - left - 1))
        << *workspace->error() << " with " << left << " left";
    EXPECT_TRUE(fs::exists(server.rootFile("single")));
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(fs::exists(server.rootFile("ten/f" + std::to_string(i)))) << i;
}

TEST_F(ServerSheets, APreviewInAnotherWindowKeepsConfirmingOff) {
    // 3 MiB at 16 KiB/s: the preview runs until it is stopped.
    testing::writeTextFile(server.rootFile("big.bin"), testing::patternedBytes(3 * 1024 * 1024));
    // 3072 KiB at 16 KiB/s take 192 seconds, far longer than the waits in this test.
    workspace->setBandwidthKiB(16);
    WorkspaceModel& other = workspace->registerChild();
    other.setPreviewParent(folder.file("previews"));
    fs::create_directories(folder.file("previews"));
    auto outcome =
        testing::startConnecting(other, connection(), RemotePath::absolute(server.remotePath("")));
    // The child needs its own session and listing before it can preview anything; the sheet stays
    // with the first workspace.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->calls > 0 && !other.remoteBusy(); }, 20000));
    // Its connection is recorded as recent too; that store call ends first.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !other.recentUpdateTask() || other.recentUpdateTask()->finished(); }, 20000));

    workspace->request(BrowserCommand::folder, Pane::remote, std::nullopt);
    open(workspace->fileRequest());
    sheet->field()->setText("made");
    EXPECT_TRUE(sheet->confirmButton().isEnabled());
    for (const FileRow& listed : other.remoteRows())
        if (listed.name() == "big.bin")
            other.preview(listed, Pane::remote);
    // Read straight after the call, so preview() must report itself busy before it returns. It
    // also catches a listing without the file, where no preview would have started.
    ASSERT_TRUE(other.previewBusy());
    // The preview runs in the child, yet the sheet of the first workspace must refuse, as file
    // operations and previews exclude each other across both.
    EXPECT_FALSE(sheet->confirmButton().isEnabled());
    other.previewToken()->cancel();
    // Cancelling only asks for the end; the button may come back only when the preview has really
    // stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !other.previewBusy(); }, 20000));
    EXPECT_TRUE(sheet->confirmButton().isEnabled());
}

// A session on the scripted FTP server, whose folders named "slow" are
// listed only after a pause.
class ScriptedSheets : public ConnectedSheets {
protected:
    ScriptedSheets() {
        fs::create_directories(server.rootFile("slow"));
        // One file inside, so a review of "slow" counts 2 items.
        std::ofstream(server.rootFile("slow/inside")) << "x";
        connect(Connection(TransferProtocol::ftp, server.host, server.port(), server.account().user,
                           server.account().password, true, std::nullopt, false,
                           FTPFilenameEncoding::automatic),
                RemotePath::absolute(server.remotePath("")));
    }
    ~ScriptedSheets() override { close(); }

    // Static because it is called while the server member is being initialised, before the
    // fixture's constructor body runs.
    static testing::ScriptedFtpServer::Options pausingSlow() {
        testing::ScriptedFtpServer::Options options;
        options.listingPauses = {{"slow", 3000}};
        return options;
    }
    void waitForThePause() {
        // Looks for any pause in the log, so it is met by the first one. A test must see to it
        // that the first pause is the one it means.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server.log().find("pausing") != std::string::npos; }, 20000));
    }
    // Longer than the pause: whatever the slow listing brings has arrived.
    static void outwaitThePause() { QTest::qWait(4000); }
    // The files are empty since only their number matters; the folder adds one more item to the
    // count.
    static void makeFiles(const std::string& folder, int count) {
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i)
            std::ofstream(folder + "/e" + std::to_string(i));
    }

    testing::ScriptedFtpServer server{pausingSlow()};
};

TEST_F(ScriptedSheets, TheFoldersTogetherMayHoldAtMost100000Entries) {
    // 50,000 and 50,001 entries, each folder counted with its contents.
    makeFiles(server.rootFile("a"), 49'999);
    // The sum is 100,001, one over the limit, while neither folder exceeds it alone: only a count
    // kept across the whole selection can refuse this.
    makeFiles(server.rootFile("b"), 50'000);
    workspace->refresh(Pane::remote);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->remoteBusy(); }, 20000));
    workspace->requestDeletion({row("a"), row("b")}, Pane::remote);
    open(workspace->fileRequest());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->reviewAlert(); }, 120000));
    EXPECT_EQ(sheet->reviewAlert()->informativeText().toStdString(),
              reviewFailure(TervalaneError::Case::listingTooLarge));
    EXPECT_FALSE(sheet->confirmButton().isEnabled());

    // One entry fewer, the folder's date kept, so its listed entry stays the same.
    const auto dated = fs::last_write_time(server.rootFile("b"));
    // Now both folders count 50,000, and the sum of 100,000 is exactly the largest allowed.
    fs::remove(server.rootFile("b/e0"));
    fs::last_write_time(server.rootFile("b"), dated);
    clickInAlert("Retry");
    EXPECT_EQ(sheet->reviewLine()->text(), "Reviewing folder contents\u2026");
    // Ends on an alert as well, so a failed review shows up in the next check at once and not
    // after two minutes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reviewed() || sheet->reviewAlert(); }, 120000));
    EXPECT_EQ(sheet->reviewLine()->text(),
              "Permanently delete the selected items and all their contents (100000 items in "
              "total)?");
    // A new review asks for a new tick; consent is never carried over.
    EXPECT_FALSE(sheet->exclusiveBox()->isChecked());
}

TEST_F(ScriptedSheets, ClosingDuringASlowReviewShowsNoAlert) {
    workspace->requestDeletion({row("slow")}, Pane::remote);
    open(workspace->fileRequest());
    // The review must be under way when the sheet closes, otherwise there would be no late result
    // to ignore.
    waitForThePause();
    sheet->reject();
    // Gone by the time the held listing is read: the review fails either way.
    fs::remove_all(server.rootFile("slow"));
    outwaitThePause();
    // This also finds alerts that were put up and hidden again, as long as they are still children
    // of the sheet.
    EXPECT_FALSE(alerted());
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(ScriptedSheets, AReviewReplacedAfterRetryIsIgnored) {
    workspace->requestDeletion({row("slow")}, Pane::remote);
    const auto request = workspace->fileRequest();
    // Not where it was listed: the first review fails before any pause.
    fs::rename(server.rootFile("slow"), server.rootFile("away"));
    open(request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->reviewAlert(); }, 20000));
    fs::rename(server.rootFile("away"), server.rootFile("slow"));
    clickInAlert("Retry");

    // The retried review is held in its pause when the sheet is shown anew:
    // that review's end arrives after the newer one began and says nothing.
    waitForThePause();
    // Hiding does not close the sheet, and showing it starts another review while the first is
    // still held.
    sheet->hide();
    sheet->show();
    // Waits for either outcome, so a wrongly shown alert ends the wait and is reported by the next
    // line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reviewed() || alerted(); }, 20000));
    EXPECT_FALSE(alerted());
    EXPECT_EQ(sheet->reviewLine()->text(),
              "Permanently delete the selected items and all their contents (2 items in total)?");
}

} // namespace
} // namespace tervalane
