/*
 * Drives the permissions sheet through its widgets against a running SFTP or FTP server, and
 * checks both what it shows and the modes left on disk. PermissionSheets holds the workspace, the
 * parent window and one sheet at a time; the fixtures derived from it own a server, fill its root
 * with files and connect in their constructors. A test calls open() with row names, waits with
 * loaded() for a plan or an alert, and then works the controls. Waiting goes through
 * QTest::qWaitFor, which keeps the Qt event loop running meanwhile.
 */
#include "testing/OpenSshServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/SshKeys.h"
#include "testing/TemporaryFolder.h"
#include "ui/permissions/ModeCheckBox.h"
#include "ui/permissions/RemotePermissionsSheet.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    // The sanitizer runtime looks this function up by its C name. Each line of the string
    // suppresses leaks whose stack passes through a module or function matching that pattern.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Pane = WorkspaceModel::Pane;

// Builds the one QApplication on the first call and returns the same one afterwards. argc and argv
// are static because QApplication keeps referring to them for as long as it lives.
QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// Masks the file type away and keeps the twelve permission bits, so 0100644 comes back as 0644.
// stat follows links. If it fails, the expectation is recorded and the zeroed status gives 0.
std::int64_t modeOnDisk(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A workspace connected to a server; the deriving fixture owns the server and
// ends the session (close()) while it still runs.
class PermissionSheets : public ::testing::Test {
protected:
    PermissionSheets() { environment.home(folder.path()); }

    // Waits in turn for the connection's outcome, for the remote side to go idle and for the
    // recent-update task to finish, each for up to 20 seconds, so that a test starts with a
    // settled listing and a visible parent window.
    void connect(const Connection& connection, const RemotePath& start) {
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        auto outcome = testing::startConnecting(*workspace, connection, start);
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->calls > 0; }, 20000));
        EXPECT_FALSE(outcome->error);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->remoteBusy(); }, 20000));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto& recording = workspace->recentUpdateTask();
                // Having no task at all counts as finished.
                return !recording || recording->finished();
            },
            20000));
        parent.resize(800, 600);
        parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    // The sheet goes first because it holds a reference to the workspace. The workspace then gets
    // up to 20 seconds to finish its work before it is destroyed; running out of time is not
    // reported as a failure.
    void close() {
        sheet.reset();
        if (workspace)
            (void)QTest::qWaitFor(
                [&] { return !workspace->changingFiles() && !workspace->remoteBusy(); }, 20000);
        workspace.reset();
    }

    // Finds a listed row by name. As a value has to be returned, a missing row records a failure
    // and yields an entry of unknown kind, and the test carries on.
    RemoteEntry entry(const std::string& name) const {
        for (const FileRow& listed : workspace->remoteRows())
            if (listed.name() == name && listed.remoteEntry)
                return *listed.remoteEntry;
        ADD_FAILURE() << "no row " << name;
        return RemoteEntry(name, EntryKind::unknown);
    }
    // Requests the permissions command for the named rows and opens a sheet on the resulting
    // request, replacing any earlier sheet. The sheet keeps its own copy, so the workspace's
    // request is cleared at once. QDialog::open() returns without waiting for the dialog to close,
    // which lets the test go on to work it.
    RemotePermissionsSheet& open(const std::vector<std::string>& names) {
        std::vector<RemoteEntry> items;
        for (const std::string& name : names)
            items.push_back(entry(name));
        workspace->request(BrowserCommand::permissions, Pane::remote, std::nullopt, items);
        EXPECT_TRUE(workspace->fileRequest());
        sheet = std::make_unique<RemotePermissionsSheet>(*workspace->fileRequest(), *workspace,
                                                         &parent);
        workspace->setFileRequest(nullptr);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return *sheet;
    }
    // Stops at whichever comes first, a plan or an alert, but is true only for a plan. A failed
    // read therefore gives false without using up the 20 seconds; so does a timeout, which is why
    // tests of a failure also check for the alert.
    bool loaded() {
        return QTest::qWaitFor([&] { return sheet->plan() || sheet->alert(); }, 20000) &&
               sheet->plan();
    }
    // Collects labels at any depth, leaving out those that are hidden themselves or sit in a
    // hidden box, so the result is what a user could read.
    QStringList texts() const {
        QStringList shown;
        for (QLabel* label : sheet->findChildren<QLabel*>())
            if (label->isVisible())
                shown << label->text();
        return shown;
    }
    // Clicks the button with exactly this text and waits for the guarded pointer to become null,
    // which means the alert has been deleted and not just hidden. If no button matches, nothing is
    // clicked and the wait fails after 5 seconds.
    void clickInAlert(const QString& button) {
        QPointer<QMessageBox> alert = sheet->alert();
        ASSERT_TRUE(alert);
        for (QAbstractButton* each : alert->buttons())
            if (each->text() == button)
                each->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !alert; }, 5000));
    }

    // Comes first because members are built in order of declaration, and parent, being a widget,
    // needs the application to exist.
    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    std::unique_ptr<WorkspaceModel> workspace;
    QWidget parent;
    // Comes last so that it is destroyed first: before parent, which as its Qt parent would
    // otherwise delete it a second time, and before the workspace it refers to.
    std::unique_ptr<RemotePermissionsSheet> sheet;
};

// OpenSSH serving two files, a folder with a file, a link inside it and a
// link beside it.
class ServerPermissionSheets : public PermissionSheets {
protected:
    ServerPermissionSheets() {
        fs::create_directories(server.rootFile("d/sub"));
        // Modes are set explicitly, as the umask would otherwise decide them; the tests count on
        // 0644 for files and 0755 for folders.
        for (const char* name : {"one.txt", "two.txt", "d/inside", "d/sub/deep"}) {
            std::ofstream(server.rootFile(name)) << name;
            ::chmod(server.rootFile(name).c_str(), 0644);
        }
        ::chmod(server.rootFile("d").c_str(), 0755);
        ::chmod(server.rootFile("d/sub").c_str(), 0755);
        // The link inside d is met only by a recursive read, while the one in the root can be
        // selected itself.
        fs::create_symlink("inside", server.rootFile("d/link"));
        fs::create_symlink("one.txt", server.rootFile("link"));
        connect(Connection(TransferProtocol::sftp, server.host, server.port(),
                           server.account().user, "", false,
                           SSHCredentials(
                               server.hostKey().fingerprint,
                               std::make_shared<SSHKeyFile>(testing::testClientKey().privatePath)),
                           false, FTPFilenameEncoding::automatic),
                RemotePath::absolute(server.remotePath("")));
    }
    // The server is a member of this class and is gone by the time the base destructor runs, so
    // the session has to be ended here.
    ~ServerPermissionSheets() override { close(); }

    testing::OpenSshServer server;
};

TEST_F(ServerPermissionSheets, OneFileHasNoToggleAndItsModeAsPlaceholder) {
    open({"one.txt"});
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_EQ(sheet->recursiveToggle(), nullptr);
    EXPECT_TRUE(texts().contains("one.txt"));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(sheet->octalField().placeholderText(), "0644");
    EXPECT_EQ(sheet->octalField().accessibleName(), "Octal mode");
    EXPECT_EQ(sheet->octalField().width(), 75);
    EXPECT_EQ(sheet->checkbox(0400).accessibleName(), "Owner Read");
    EXPECT_FALSE(sheet->specialDisclosure().isChecked());
    EXPECT_FALSE(sheet->checkbox(01000).isVisible());
    // Nothing has been edited yet, so there is nothing to apply.
    EXPECT_FALSE(sheet->applyButton().isEnabled());
    EXPECT_FALSE(sheet->applyButton().isDefault());
    EXPECT_FALSE(sheet->applyButton().autoDefault());

    // A click only asks the sheet, which shows what the modes become.
    QTest::mouseClick(&sheet->checkbox(0020), Qt::LeftButton);
    EXPECT_EQ(sheet->checkbox(0020).checkState(), Qt::Checked);
    EXPECT_EQ(sheet->octalField().placeholderText(), "0664");
    // Two digits are too few, so the field is marked invalid and the edit stays as the click left
    // it, mask 0020 and bits 0020.
    sheet->octalField().setText("75");
    EXPECT_TRUE(sheet->invalidLine().isVisible());
    EXPECT_FALSE(sheet->applyButton().isEnabled());
    EXPECT_EQ(sheet->edit(), (RemoteMode::Edit{.mask = 0020, .bits = 0020}));
    sheet->octalField().setText("600");
    EXPECT_FALSE(sheet->invalidLine().isVisible());
    ASSERT_TRUE(sheet->applyButton().isEnabled());
    // Return does not apply.
    QTest::keyClick(&sheet->octalField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    // With a single file the press closes the sheet at once, with no confirmation. The workspace
    // makes the change afterwards, hence the wait before the mode on disk is checked.
    sheet->applyButton().click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->changingFiles(); }, 20000));
    EXPECT_EQ(workspace->error(), std::nullopt);
    EXPECT_EQ(modeOnDisk(server.rootFile("one.txt")), 0600);
}

TEST_F(ServerPermissionSheets, RecursiveCountsChangedItemsAndLeavesLinksOut) {
    ::chmod(server.rootFile("d/inside").c_str(), 0600);
    open({"d", "two.txt"});
    EXPECT_TRUE(texts().contains("2 selected items"));
    // With a folder among the items the toggle exists, whereas the single file above had none.
    ASSERT_TRUE(sheet->recursiveToggle());
    ASSERT_TRUE(loaded());
    sheet->octalField().setText("644");
    sheet->recursiveToggle()->setChecked(true);
    // The toggle reads again and discards what was typed.
    EXPECT_EQ(sheet->octalField().text(), "");
    // The toggle dropped the first plan, so this waits for the recursive one and cannot be
    // satisfied by the old.
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(sheet->linksLine().isVisible());
    EXPECT_EQ(sheet->linksLine().text(), "1 symbolic links excluded.");
    // d, d/sub, d/inside, d/sub/deep and two.txt; the folders keep their mode.
    ASSERT_EQ(sheet->plan()->targets.size(), 5u);
    sheet->octalField().setText("755");
    // d/inside goes from 0600 to 0755, d/sub/deep and two.txt go from 0644 to 0755, and both
    // folders had 0755 already: three of the five targets change.
    EXPECT_EQ(sheet->modified(), 3);
    sheet->applyButton().click();
    // This time the press asks first, and the sheet stays open behind the alert until the change
    // is confirmed.
    ASSERT_TRUE(sheet->alert());
    EXPECT_EQ(sheet->alert()->text(), "Change permissions on 3 items?");
    EXPECT_TRUE(sheet->isVisible());
    clickInAlert("Apply Changes");
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->changingFiles(); }, 20000));
    EXPECT_EQ(workspace->error(), std::nullopt);
    for (const char* name : {"d", "d/sub", "d/inside", "d/sub/deep", "two.txt"})
        EXPECT_EQ(modeOnDisk(server.rootFile(name)), 0755) << name;
}

TEST_F(ServerPermissionSheets, ASelectedLinkFailsWithItsNameAndOffersRetry) {
    open({"link"});
    EXPECT_FALSE(loaded());
    ASSERT_TRUE(sheet->alert());
    EXPECT_EQ(sheet->alert()->text(), "Couldn\u2019t Read Permissions");
    EXPECT_EQ(sheet->alert()->informativeText(),
              "The server did not report editable permissions for link.\n\nCheck the connection "
              "and this account\u2019s access to the selected items, then retry. No permissions "
              "were changed.");
    const auto buttons = sheet->alert()->buttons();
    EXPECT_TRUE(std::ranges::any_of(buttons, [](auto* b) { return b->text() == "Retry"; }));
    // Dismissing the alert leaves the sheet open with its failure text, and without a plan there
    // is nothing to apply.
    clickInAlert("OK");
    EXPECT_TRUE(texts().contains("Permissions could not be read."));
    EXPECT_FALSE(sheet->applyButton().isEnabled());
}

TEST_F(ServerPermissionSheets, NavigatingAwayShowsTheNoteAndTurnsApplyOff) {
    open({"one.txt"});
    ASSERT_TRUE(loaded());
    sheet->octalField().setText("600");
    ASSERT_TRUE(sheet->applyButton().isEnabled());
    EXPECT_FALSE(sheet->staleLine().isVisible());
    // Opens the row of folder d; the first row is only a fallback so that the lambda has something
    // to return.
    workspace->open(
        [&] {
            for (const FileRow& row : workspace->remoteRows())
                if (row.name() == "d")
                    return row;
            return workspace->remoteRows().front();
        }(),
        Pane::remote);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // isRoot() is asked first so that back() is not called on the root's components.
            return !workspace->remoteBusy() && !workspace->remotePath().isRoot() &&
                   workspace->remotePath().components().back() == "d";
        },
        20000));
    EXPECT_TRUE(sheet->staleLine().isVisible());
    EXPECT_FALSE(sheet->applyButton().isEnabled());
    // Caught again at the press, whatever the button showed.
    sheet->apply();
    ASSERT_TRUE(sheet->alert());
    EXPECT_EQ(sheet->alert()->text(), "Couldn\u2019t Apply Permissions");
    EXPECT_TRUE(std::ranges::none_of(sheet->alert()->buttons(),
                                     [](auto* b) { return b->text() == "Retry"; }));
    EXPECT_TRUE(sheet->isVisible());
    // Neither the typed digits nor the refused press reached the server.
    EXPECT_EQ(modeOnDisk(server.rootFile("one.txt")), 0644);
}

// The scripted FTP server, which lists folders named "slow" after a pause.
class SlowPermissionSheets : public PermissionSheets {
protected:
    SlowPermissionSheets() {
        fs::create_directories(server.rootFile("slow"));
        std::ofstream(server.rootFile("slow/inside")) << "x";
        connect(Connection(TransferProtocol::ftp, server.host, server.port(), server.account().user,
                           server.account().password, true, std::nullopt, false,
                           FTPFilenameEncoding::automatic),
                RemotePath::absolute(server.remotePath("")));
    }
    ~SlowPermissionSheets() override { close(); }

    // Static, because it supplies the initializer of server, which runs before the constructor's
    // body.
    static testing::ScriptedFtpServer::Options pausingSlow() {
        testing::ScriptedFtpServer::Options options;
        options.listingPauses = {{"slow", 3000}};
        return options;
    }

    testing::ScriptedFtpServer server{pausingSlow()};
};

TEST_F(SlowPermissionSheets, ClosingWhileReadingShowsNoAlertLater) {
    open({"slow"});
    ASSERT_TRUE(loaded());
    // The first read did not need the folder's contents; the recursive one has to list it and so
    // runs into the pause.
    sheet->recursiveToggle()->setChecked(true);
    EXPECT_TRUE(sheet->reading());
    EXPECT_TRUE(texts().contains("Reading server permissions\u2026"));
    // Once the log mentions the pause, the server is holding the listing, so the sheet is closed
    // in the middle of the read.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.log().find("pausing") != std::string::npos; }, 20000));
    sheet->reject();
    // Gone when the held listing is read: the review fails either way.
    fs::remove_all(server.rootFile("slow"));
    // Outlasts the pause set in pausingSlow(), giving a late failure time to raise an alert if it
    // were going to.
    QTest::qWait(4000);
    EXPECT_EQ(sheet->alert(), nullptr);
    EXPECT_TRUE(sheet->findChildren<QMessageBox*>().isEmpty());
}

} // namespace
} // namespace tervalane
