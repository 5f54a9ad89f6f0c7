/*
 * Drives a real CompareWindow over a workspace, a temporary local folder and a scripted FTP
 * server. The fixture lays out one path for each kind of row, connects, and lets the workspace
 * settle; shown() then opens the window with its comparison under way, and compared() waits for
 * the end. The tests change the workspace or cancel in between, or follow a finished comparison
 * through to its upload. Most checks read the widgets, so the window and its model are tested
 * together.
 */
#include "testing/ScriptedFtpServer.h"
#include "ui/compare/CompareTableModel.h"
#include "ui/compare/CompareWindow.h"
#include "ui/compare/CompareWindowModel.h"
#include "ui/main/UnavailableContentView.h"
#include "workspace/tests/FolderSyncTesting.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <filesystem>

// Qt's GUI module and fontconfig keep font caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook by name and reads one pattern per line, matched here against
    // the library names.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Status = CompareWindowModel::Status;

// Widgets need their application before the fixture's event-loop driver.
// Never destroyed: Qt's GUI module is torn down before static objects.
struct WidgetApplication {
    // QApplication keeps referring to argc and argv for its whole life, so they are static too.
    // The first fixture creates the application and later ones find it made.
    WidgetApplication() {
        static int argc = 1;
        static char name[] = "tervalane-tests";
        static char* argv[] = {name, nullptr};
        static auto* application = new QApplication(argc, argv);
        (void)application;
    }
};

// A root showing a local folder and the scripted FTP server's /work, whose
// every listing waits, so a test can act while a comparison runs.
class CompareWindowTest : private WidgetApplication, public testing::WorkspaceTest {
protected:
    // The files cover the cases: here.txt only local, there.txt only on the server, both.txt on
    // both sides with 4 and 8 bytes, and the folder sub on both. The server gets its options and
    // files before the connection, whose first listing already reads them.
    CompareWindowTest() {
        start();
        driver.finish(root->restoreQueue());
        testing::ScriptedFtpServer::Options options;
        options.listingPauses = {{"work", 600}};
        server.emplace(options);
        fs::create_directories(server->rootFile("work/sub"));
        fs::create_directories(server->rootFile("other"));
        testing::writeDatedFile(server->rootFile("work/there.txt"), "there");
        testing::writeDatedFile(server->rootFile("work/both.txt"), "server's");
        testing::writeDatedFile(local + "/here.txt", "here");
        testing::writeDatedFile(local + "/both.txt", "mine");
        fs::create_directories(local + "/sub");
        fs::create_directories(folder.file("elsewhere"));
        EXPECT_EQ(testing::LocalChoice(*root, local).outcome(driver), "success");
        EXPECT_EQ(testing::connectTo(driver, *root, connection(), RemotePath::absolute("/work")),
                  nullptr);
        // A comparison can't start while a pane is listing, so shown() relies on this.
        testing::settle(driver, *root);
    }
    ~CompareWindowTest() override {
        // The window goes first because its model points to the workspace. The server and the
        // driver are still alive here, so transfers and store calls can end before the members are
        // destroyed.
        window.reset();
        (void)driver.runUntil([&] { return !root->preparingTransfers() && !root->remoteBusy(); });
        testing::settleStoreCalls(driver, *root);
    }
    Connection connection() const {
        return Connection(TransferProtocol::ftp, server->host, server->port(),
                          server->account().user, server->account().password, true, std::nullopt,
                          false, FTPFilenameEncoding::automatic);
    }
    // Counts over the server's whole log, including the listing made on connecting, so callers
    // compare with an earlier count.
    int listings() const {
        const std::string log = server->log();
        int count = 0;
        for (std::size_t at = log.find("before listing work"); at != std::string::npos;
             at = log.find("before listing work", at + 1))
            ++count;
        return count;
    }
    // Shows the window, which starts comparing; waits for the capture's
    // first listing to begin.
    CompareWindow& shown() {
        // Taken before show(), which starts the comparison at once; a count taken later could
        // already include its listing.
        const int before = listings();
        window = std::make_unique<CompareWindow>(*root);
        window->resize(760, 460);
        window->show();
        EXPECT_TRUE(window->model().comparing());
        EXPECT_TRUE(driver.runUntil([&] { return listings() > before; }));
        return *window;
    }
    void compared() {
        // A failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(driver.runUntil([&] { return !window->model().comparing(); }, 20s));
        driver.drain();
    }
    QString statusTitle() const {
        auto* status = qobject_cast<UnavailableContentView*>(window->shownStatus());
        // "rows" stands for no status over the table, so a test can compare plain text either way.
        return status ? status->titleLabel()->text() : QStringLiteral("rows");
    }

    // Declaration order matters: the window is declared after the server and so would be destroyed
    // before it.
    const std::string local = folder.file("local");
    std::optional<testing::ScriptedFtpServer> server;
    std::unique_ptr<CompareWindow> window;
};

TEST_F(CompareWindowTest, AChangeOfTheWorkspaceDuringAComparisonDropsItsLateResult) {
    struct Case {
        const char* what;
        std::function<void()> change;
        Status status;
    };
    // Each change alters one thing that matchesWorkspace() compares: the local folder, the server
    // folder, the hidden-files switch or the connection.
    const std::vector<Case> cases{
        {"another local folder",
         [&] {
             EXPECT_EQ(testing::LocalChoice(*root, folder.file("elsewhere")).outcome(driver),
                       "success");
         },
         Status::ready},
        {"another server folder",
         [&] {
             root->go("/other", WorkspaceModel::Pane::remote, std::nullopt);
             testing::settle(driver, *root);
         },
         Status::ready},
        {"hidden files shown", [&] { root->setShowHidden(true); }, Status::ready},
        {"no connection", [&] { root->disconnect(); }, Status::chooseBoth},
    };
    // The cases share one workspace and server, so each has to put back what it changed.
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        shown();
        each.change();
        // Checked without running the event loop first: the workspace's signal must have dropped
        // the comparison by the time the change returns.
        EXPECT_FALSE(window->model().comparing());
        // The capture still ends, and what it brings is not shown.
        ASSERT_TRUE(driver.runUntil([&] { return listings() >= 2; }, 20s));
        (void)driver.runUntil([] { return false; }, 800ms);
        EXPECT_FALSE(window->model().review());
        // Only the disconnected case lacks a side; in the others both folders are still shown, so
        // a new comparison could start.
        EXPECT_EQ(window->model().status(), each.status);
        // The stopped capture may end in an error, which must not be reported for folders no
        // longer shown.
        EXPECT_EQ(window->alert(), nullptr);
        EXPECT_EQ(window->table().model()->rowCount(), 0);
        window.reset();
        // Back to the folders compared.
        EXPECT_EQ(testing::LocalChoice(*root, local).outcome(driver), "success");
        root->setShowHidden(false);
        // Only the disconnected case needs a new connection; the others just return to /work.
        if (!root->connection())
            EXPECT_EQ(
                testing::connectTo(driver, *root, connection(), RemotePath::absolute("/work")),
                nullptr);
        else
            root->go("/work", WorkspaceModel::Pane::remote, std::nullopt);
        // Otherwise the next shown() could meet a busy pane, and its comparison would not start.
        testing::settle(driver, *root);
    }
}

TEST_F(CompareWindowTest, CancellingShowsReadyWithoutAnAlert) {
    shown();
    ASSERT_TRUE(window->cancelButton().isVisible());
    window->cancelButton().click();
    EXPECT_FALSE(window->model().comparing());
    EXPECT_TRUE(window->compareButton().isVisible());
    (void)driver.runUntil([] { return false; }, 1500ms);
    // Checked after a wait, so that a late outcome of the cancelled capture has had time to arrive
    // and be ignored.
    EXPECT_EQ(statusTitle(), "Ready to Compare");
    EXPECT_EQ(window->alert(), nullptr);
}

TEST_F(CompareWindowTest, RowsChoicesAndABusyWorkspace) {
    shown();
    compared();
    QAbstractItemModel& rows = *window->table().model();
    // Differences only: sub/ (a folder on both sides) is left out.
    ASSERT_EQ(rows.rowCount(), 3);
    // Keyed by path, so the check doesn't depend on the order of the rows.
    std::map<QString, QString> actions;
    for (int row = 0; row < rows.rowCount(); ++row)
        actions[rows.index(row, CompareTableModel::path).data().toString()] =
            rows.index(row, CompareTableModel::action).data().toString();
    // Uploading: the server-only file offers nothing, the local one a box.
    EXPECT_EQ(actions, (std::map<QString, QString>{
                           {"both.txt", "Skip"}, {"here.txt", "Upload"}, {"there.txt", "—"}}));
    // Only here.txt counts: both.txt starts as Skip and there.txt can't be uploaded.
    EXPECT_EQ(window->footerLabel().text(), "1 change selected");
    EXPECT_TRUE(window->reviewButton().isEnabled());

    // Busy with files, the workspace blocks the review button but the review still matches, so the
    // button returns without a new comparison.
    root->setChangingFiles(true);
    EXPECT_FALSE(window->reviewButton().isEnabled());
    root->setChangingFiles(false);
    EXPECT_TRUE(window->reviewButton().isEnabled());

    window->differencesSwitch().click();
    // The fourth row is sub, found on both sides. The same row model is reused, refilled from the
    // review at hand.
    ASSERT_EQ(rows.rowCount(), 4);
    // A folder's listed size is no size of its contents.
    const QModelIndex sub =
        rows.match(rows.index(0, CompareTableModel::path), Qt::DisplayRole, QStringLiteral("sub"))
            .value(0);
    ASSERT_TRUE(sub.isValid());
    EXPECT_EQ(rows.index(sub.row(), CompareTableModel::computer).data().toString(), "—");
    EXPECT_EQ(rows.index(sub.row(), CompareTableModel::server).data().toString(), "—");
    window->reviewButton().click();
    ASSERT_NE(window->confirmation(), nullptr);
    EXPECT_EQ(window->confirmation()->buttons().size(), 2);
    // The first button is the one that applies, as the transfers being prepared show.
    window->confirmation()->buttons()[0]->click();
    driver.drain();
    EXPECT_TRUE(root->preparingTransfers());
    // apply() has given the review away, so the window is back to its starting status while the
    // workspace still works.
    EXPECT_EQ(statusTitle(), "Ready to Compare");
    ASSERT_TRUE(driver.runUntil([&] { return !root->preparingTransfers(); }, 20s));
    EXPECT_EQ(root->error(), std::nullopt);
    // One upload for the one selected change; the skipped both.txt is not sent.
    EXPECT_EQ(root->uploads().size(), 1u);
}

} // namespace
} // namespace tervalane
