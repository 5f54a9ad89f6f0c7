#include "testing/OpenSshServer.h"
#include "testing/ScopedEnvironment.h"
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
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// A real workspace showing a local folder, and the sheet for its requests.
class Sheets : public ::testing::Test {
protected:
    Sheets() {
        environment.home(folder.path());
        fs::create_directories(shown + "/sub");
        for (const char* name : {"report.txt", "report (2).txt", "plain"})
            std::ofstream(shown + "/" + name) << name;
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        testing::LocalChoice choice(*workspace, shown);
        EXPECT_TRUE(QTest::qWaitFor([&] { return choice.ended(); }, 10000));
        EXPECT_EQ(choice.outcome(), "success");
        parent.resize(800, 600);
        parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    ~Sheets() override {
        sheet.reset();
        (void)QTest::qWaitFor(
            [&] { return !workspace->changingFiles() && !workspace->localBusy(); }, 10000);
    }

    FileRow row(const std::string& name) const {
        for (const FileRow& listed : workspace->localRows())
            if (listed.name() == name)
                return listed;
        ADD_FAILURE() << "no row " << name;
        return FileRow("", "", EntryKind::unknown);
    }
    FileOperationSheet& open(BrowserCommand kind, std::optional<FileRow> item) {
        if (kind == BrowserCommand::trash)
            workspace->requestDeletion({*item}, Pane::local);
        else
            workspace->request(kind, Pane::local, item);
        EXPECT_TRUE(workspace->fileRequest());
        sheet =
            std::make_unique<FileOperationSheet>(*workspace->fileRequest(), *workspace, &parent);
        workspace->setFileRequest(nullptr);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return *sheet;
    }
    bool enabledFor(const QString& text) {
        sheet->field()->setText(text);
        return sheet->confirmButton().isEnabled();
    }

    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    const std::string shown = folder.file("R");
    std::unique_ptr<WorkspaceModel> workspace;
    QWidget parent;
    std::unique_ptr<FileOperationSheet> sheet;
};

TEST_F(Sheets, NamesAreValidatedAsTheWorkersDo) {
    open(BrowserCommand::folder, std::nullopt);
    EXPECT_EQ(sheet->width(), 520);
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
    for (const auto& c : cases)
        EXPECT_EQ(enabledFor(c.text), c.enabled) << c.text.size();
}

TEST_F(Sheets, RenameStartsWithTheNameAndNeedsAnotherOne) {
    open(BrowserCommand::rename, row("plain"));
    EXPECT_EQ(sheet->field()->text(), "plain");
    EXPECT_FALSE(sheet->confirmButton().isEnabled());
    EXPECT_TRUE(enabledFor("plain2"));
    EXPECT_TRUE(sheet->confirmButton().isDefault());
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(shown + "/plain2"); }, 10000));
}

TEST_F(Sheets, DuplicateOffersTheNextFreeCopyName) {
    open(BrowserCommand::duplicate, row("report.txt"));
    EXPECT_EQ(sheet->field()->text(), "report (3).txt");
    sheet.reset();
    open(BrowserCommand::duplicate, row("plain"));
    EXPECT_EQ(sheet->field()->text(), "plain (2)");
}

TEST_F(Sheets, ReturnNeverDeletesAndEscapeCancels) {
    open(BrowserCommand::trash, row("plain"));
    EXPECT_TRUE(sheet->confirmButton().isEnabled());
    EXPECT_FALSE(sheet->confirmButton().isDefault());
    EXPECT_FALSE(sheet->confirmButton().autoDefault());
    const auto texts = sheet->findChildren<QLabel*>();
    EXPECT_TRUE(std::ranges::any_of(texts, [](QLabel* label) {
        return label->text() == "Move this item to the computer\u2019s Trash?";
    }));
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    QTest::qWait(100);
    EXPECT_TRUE(fs::exists(shown + "/plain"));
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
}

TEST_F(Sheets, AMoveToTheShownFolderIsNotOffered) {
    open(BrowserCommand::move, row("plain"));
    EXPECT_FALSE(sheet->confirmButton().isEnabled());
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
    std::ofstream(shown + "/plain") << "changed";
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
    workspace->markFileOperation(token, true);
    EXPECT_FALSE(sheet->confirmButton().isEnabled());
    workspace->markFileOperation(token, false);
    EXPECT_TRUE(sheet->confirmButton().isEnabled());
}

// A session on OpenSSH showing a folder with a file and a folder of ten.
class ServerSheets : public ::testing::Test {
protected:
    ServerSheets() {
        environment.home(folder.path());
        fs::create_directories(server.rootFile("ten"));
        for (int i = 0; i < 10; ++i)
            std::ofstream(server.rootFile("ten/f" + std::to_string(i))) << i;
        std::ofstream(server.rootFile("single")) << "one";
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        const Connection connection(
            TransferProtocol::sftp, server.host, server.port(), server.account().user, "", false,
            SSHCredentials(server.hostKey().fingerprint,
                           std::make_shared<SSHKeyFile>(testing::testClientKey().privatePath)),
            false, FTPFilenameEncoding::automatic);
        auto outcome = testing::startConnecting(*workspace, connection,
                                                RemotePath::absolute(server.remotePath("")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->calls > 0; }, 20000));
        EXPECT_FALSE(outcome->error);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->remoteBusy(); }, 20000));
        // The first connection is recorded as recent; its store call ends first.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto& recording = workspace->recentUpdateTask();
                return !recording || recording->finished();
            },
            20000));
        parent.resize(800, 600);
        parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    ~ServerSheets() override {
        sheet.reset();
        (void)QTest::qWaitFor(
            [&] { return !workspace->changingFiles() && !workspace->remoteBusy(); }, 20000);
    }

    FileRow row(const std::string& name) const {
        for (const FileRow& listed : workspace->remoteRows())
            if (listed.name() == name)
                return listed;
        ADD_FAILURE() << "no row " << name;
        return FileRow("", "", EntryKind::unknown);
    }
    FileOperationSheet& open(std::shared_ptr<const BrowserRequest> request) {
        EXPECT_TRUE(request);
        sheet = std::make_unique<FileOperationSheet>(*request, *workspace, &parent);
        workspace->setFileRequest(nullptr);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return *sheet;
    }

    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    testing::OpenSshServer server;
    std::unique_ptr<WorkspaceModel> workspace;
    QWidget parent;
    std::unique_ptr<FileOperationSheet> sheet;
};

TEST_F(ServerSheets, AReviewedDeletionCountsEverythingAndWaitsForTheBox) {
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return !workspace->changingFiles(); }, 20000));
    EXPECT_FALSE(fs::exists(server.rootFile("single")));
    EXPECT_EQ(workspace->error(), std::nullopt);
}

TEST_F(ServerSheets, AFolderGoneBeforeItsReviewOffersRetry) {
    workspace->requestDeletion({row("ten")}, Pane::remote);
    const auto request = workspace->fileRequest();
    fs::remove_all(server.rootFile("ten"));
    open(request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->reviewAlert() != nullptr; }, 20000));
    EXPECT_EQ(sheet->reviewAlert()->text(), "Couldn\u2019t Review Folder Contents");
    EXPECT_EQ(sheet->reviewAlert()->informativeText().toStdString(),
              TervalaneError(TervalaneError::Case::changedSource).description() +
                  "\n\nTervalane needs a complete folder listing before deletion. Check that the "
                  "server is reachable and this account can list the folder, then retry. No "
                  "items were deleted.");
    EXPECT_EQ(sheet->reviewLine()->text(),
              "Folder contents could not be reviewed. No items were deleted.");
    EXPECT_FALSE(sheet->confirmButton().isEnabled());

    // Back as it was: Retry reviews again.
    fs::create_directories(server.rootFile("ten"));
    QPointer<QMessageBox> alert = sheet->reviewAlert();
    for (QAbstractButton* button : alert->buttons())
        if (button->text() == "Retry")
            button->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alert; }, 5000));
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(ServerSheets, AServerMoveNeedsAnotherFolder) {
    workspace->request(BrowserCommand::move, Pane::remote, row("single"));
    open(workspace->fileRequest());
    EXPECT_FALSE(sheet->confirmButton().isDefault());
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
        if (c.text == "/" && workspace->remotePath().isRoot())
            continue;
        EXPECT_EQ(sheet->confirmButton().isEnabled(), c.enabled) << c.text.toStdString();
    }
}

} // namespace
} // namespace tervalane
