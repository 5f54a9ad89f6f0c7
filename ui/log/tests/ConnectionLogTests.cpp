/*
 * Tests the log first through the presenter alone and then through the window. ConnectionLogTest
 * prepares the application, a temporary home and an empty workspace; ConnectionLogWindowTest adds
 * three events and shows a window over them. Events are put in directly with root->log() and
 * made-up accounts, so no server is needed. Exports finish later, so those tests run the event
 * loop until the presenter or the file shows the result.
 */
#include "testing/ChildProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "transport/TervalaneError.h"
#include "ui/log/ConnectionLogPresenter.h"
#include "ui/log/ConnectionLogTableModel.h"
#include "ui/log/ConnectionLogWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

// Qt's GUI module and fontconfig keep font caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this function by its fixed name and reads one pattern per line; a leak
    // whose stack passes through either library is not reported.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane::testing {
namespace {

using Action = ConnectionEvent::Action;
using Placeholder = ConnectionLogPresenter::Placeholder;

// Made on the first call and shared by all tests of the process, since Qt allows only one at a
// time. QApplication keeps references to argc and argv, so they are static too.
QApplication& application() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* made = new QApplication(argc, argv);
    return *made;
}

// Host names without digits, so a search for a number finds only what the
// lines hold: "aa.example.com", "ab.example.com", …
std::string hostNumber(int index) {
    std::string name;
    // Writes the index in base 26 from the last letter to the first, padded to two letters: 0
    // gives "aa", 1 "ab", 26 "ba" and 299 "ln".
    for (int rest = index; name.size() < 2 || rest > 0; rest /= 26)
        name.insert(name.begin(), static_cast<char>('a' + rest % 26));
    return name + ".example.com";
}

// Only SFTP accounts carry SSH credentials and port 22; the others get 21. The user name and
// password are strings the copy test looks for in the clipboard text.
Connection account(const std::string& host, TransferProtocol mode = TransferProtocol::sftp) {
    return Connection(mode, host, mode == TransferProtocol::sftp ? 22 : 21, "ada",
                      "hunter2-password", true,
                      mode == TransferProtocol::sftp
                          ? std::optional<SSHCredentials>(SSHCredentials(std::string(43, 'A')))
                          : std::nullopt,
                      false, FTPFilenameEncoding::automatic);
}

// A file that cannot be opened reads as an empty string, so comparing it with expected text fails
// instead of crashing.
std::string contents(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class ConnectionLogTest : public ::testing::Test {
protected:
    ConnectionLogTest() {
        // Comes first, as the window tests derived from this fixture build widgets. The home
        // folder is replaced before the workspace is made, so the workspace cannot pick up the
        // user's own.
        application();
        environment.home(folder.path());
        root = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
    }

    // Members are destroyed in reverse order, so the workspace goes before the environment and the
    // folder it was made in.
    TemporaryFolder folder;
    ScopedEnvironment environment;
    std::unique_ptr<WorkspaceModel> root;
};

TEST_F(ConnectionLogTest, ShowsNewestFirstFilteredByServerAndSearch) {
    ConnectionLogPresenter log(*root);
    EXPECT_EQ(log.placeholder(), Placeholder::noEvents);
    EXPECT_FALSE(log.canCopy());
    EXPECT_FALSE(log.canExport());
    EXPECT_FALSE(log.canClear());
    // With an empty log the picker still offers its fixed first entry, site 0.
    EXPECT_EQ(log.serverChoices(),
              (std::vector<ConnectionLogPresenter::ServerChoice>{{0, "All Servers"}}));

    // Sites 1 to 300, then two more events of site 2.
    for (int index = 0; index < 300; ++index)
        root->log(Action::connected, account(hostNumber(index)));
    // Index 1 is "ab.example.com", the second host logged and so site 2. An event of a known
    // account reuses its number.
    root->log(Action::listingFailed, account(hostNumber(1)),
              std::make_exception_ptr(TervalaneError::network(9, 550)));
    root->log(Action::disconnected, account(hostNumber(1)));

    std::vector<ConnectionEvent> rows = log.rows();
    // 300 first events and the two extra ones. Newest first puts the disconnect at 0, the failed
    // listing at 1 and site 1 last.
    ASSERT_EQ(rows.size(), 302u);
    EXPECT_EQ(rows[0].action, Action::disconnected);
    EXPECT_EQ(rows[1].code, "9/550");
    EXPECT_EQ(rows.back().site, 1);

    log.setSite(2);
    rows = log.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].action, Action::connected);

    log.setSite(0);
    // The search ignores case and matches parts of the text, so "site 3" finds 3, 30 to 39 and
    // 300: twelve sites in all.
    log.setQuery("site 3");
    std::set<std::int64_t> found;
    for (const ConnectionEvent& event : log.rows())
        found.insert(event.site);
    std::set<std::int64_t> expected{3, 300};
    for (int site = 30; site <= 39; ++site)
        expected.insert(site);
    EXPECT_EQ(found, expected);

    // A host name is found through the server's display name only.
    log.setQuery(QString::fromStdString("AB.EXAMPLE"));
    rows = log.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].site, 2);
    // The host matched the search, yet the line made from the event does not contain it.
    EXPECT_EQ(rows[0].line().find("example"), std::string::npos);

    log.setQuery("nothing like this");
    EXPECT_EQ(log.placeholder(), Placeholder::noMatches);
    EXPECT_FALSE(log.canCopy());
    log.clearFilters();
    EXPECT_EQ(log.placeholder(), Placeholder::none);

    const auto choices = log.serverChoices();
    // "All Servers" and one entry for each of the 300 sites, in the order of their numbers.
    ASSERT_EQ(choices.size(), 301u);
    EXPECT_EQ(choices[1], (ConnectionLogPresenter::ServerChoice{1, "aa.example.com:22"}));
    EXPECT_EQ(choices[300].site, 300);
}

TEST_F(ConnectionLogTest, AServerWhoseEventsLeftTheLogFallsBackToAllServers) {
    ConnectionLogPresenter log(*root);
    root->log(Action::connected, account("first.example.com"));
    // Starts at 1 because the first server's event already counts, which fills the log to exactly
    // 5,000.
    for (int index = 1; index < 5000; ++index)
        root->log(Action::completed, account("second.example.com"));
    log.setSite(1);
    ASSERT_EQ(log.rows().size(), 1u);
    // The 5,001st event trims the oldest hundred, the first server's with them.
    root->log(Action::completed, account("second.example.com"));
    // The selected site has no events left. If the filter stayed on it, the table would be empty
    // with no entry in the picker to explain why.
    EXPECT_EQ(log.site(), 0);
    // 5,001 less the 100 trimmed. All of them are shown, as the filter is back at all servers.
    EXPECT_EQ(log.rows().size(), 4901u);

    log.setSite(2);
    log.setQuery("completed");
    log.clearLog();
    EXPECT_EQ(log.site(), 0);
    EXPECT_EQ(log.query(), QStringLiteral("completed")) << "the search text stays";
    EXPECT_TRUE(root->events().empty());
    // An empty log is reported as such even though a search text is still set; noMatches is for a
    // log that has events.
    EXPECT_EQ(log.placeholder(), Placeholder::noEvents);
}

class ConnectionLogWindowTest : public ConnectionLogTest {
protected:
    // Logged before the window exists, so the tests also cover the fill at the end of its
    // constructor. "one" becomes site 1 and "two" site 2.
    ConnectionLogWindowTest() {
        root->log(Action::connected, account("one.example.com"));
        root->log(Action::downloadStarted, account("two.example.com", TransferProtocol::ftp));
        root->log(
            Action::failed, account("one.example.com"),
            std::make_exception_ptr(TervalaneError(TervalaneError::Case::sshHostKeyMismatch)));
        window = std::make_unique<ConnectionLogWindow>(*root);
        window->show();
        // A fatal assertion cannot be used in a constructor, so a window that fails to appear is
        // only recorded here.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    QFileDialog& chooser() {
        auto* dialog = qobject_cast<QFileDialog*>(window->presented());
        EXPECT_NE(dialog, nullptr);
        return *dialog;
    }

    std::unique_ptr<ConnectionLogWindow> window;
};

TEST_F(ConnectionLogWindowTest, CopiesTheShownLinesWithoutServerNames) {
    EXPECT_EQ(window->table().model()->rowCount(), 3);
    // On screen the server keeps its host and port; the copy below replaces them with the site
    // number.
    EXPECT_EQ(window->table().model()->index(0, ConnectionLogTableModel::server).data(),
              QStringLiteral("one.example.com:22"));
    window->copyEvents();
    const QString copied = QApplication::clipboard()->text();
    const QStringList lines = copied.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    // Lines begin with a time that differs on each run, so only their ends are compared. A failure
    // caused by a host key mismatch reads "Needs review".
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("   Site 1   SFTP   Needs review   60/0")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("   Site 2   FTP   Download started")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("   Site 1   SFTP   Connected")));
    EXPECT_TRUE(lines[3].isEmpty()) << "each line ends in a line feed";
    for (const char* secret : {"example", "ada", "hunter2"})
        EXPECT_FALSE(copied.contains(QLatin1String(secret))) << secret;

    // The picker narrows the table.
    auto* servers = window->findChild<QComboBox*>(QStringLiteral("server-filter"));
    ASSERT_NE(servers, nullptr);
    ASSERT_EQ(servers->count(), 3);
    EXPECT_EQ(servers->itemText(2), QStringLiteral("two.example.com:21"));
    // Emits the signal directly, because setting the current index from code would not raise it.
    // Entry 2 carries site 2, which has a single event.
    servers->activated(2);
    EXPECT_EQ(window->table().model()->rowCount(), 1);
}

TEST_F(ConnectionLogWindowTest, ExportsWholeOrReportsWhyNot) {
    const std::string older = folder.file("log.txt");
    // Gives the export an existing file to replace; the comparison below would fail if any of the
    // old text remained.
    writeTextFile(older, "an older export\n");
    window->presenter().exportEvents(older, window->presenter().rows());
    // A second request while the first writes is ignored.
    window->presenter().exportEvents(folder.file("second.txt"), window->presenter().rows());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->presenter().exporting(); }, 5000));
    EXPECT_EQ(QString::fromStdString(contents(older)), window->presenter().copiedText());
    EXPECT_FALSE(std::filesystem::exists(folder.file("second.txt")));

    // Below a regular file: no folder to write into, whoever runs the test.
    const std::string blocked = older + "/log.txt";
    window->presenter().exportEvents(blocked, window->presenter().rows());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->presenter().exportError().has_value(); }, 5000));
    EXPECT_TRUE(window->presenter().exportError()->endsWith(
        QStringLiteral("\n\nChoose a writable destination with enough free space, then export "
                       "again.")));
    // Nothing in the test opens this box: update() did, when the presenter reported the error.
    auto* alert = qobject_cast<QMessageBox*>(window->presented());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Couldn’t Export Log"));
    // Closing the alert raises finished, whose handler clears the error in the presenter.
    alert->done(QMessageBox::Ok);
    EXPECT_FALSE(window->presenter().exportError());
    EXPECT_FALSE(std::filesystem::exists(blocked));
    EXPECT_EQ(QString::fromStdString(contents(older)), window->presenter().copiedText())
        << "the earlier export is whole";
}

TEST_F(ConnectionLogWindowTest, TheSaveDialogWritesOnlyWhileTheWindowIsShown) {
    window->exportEvents();
    QFileDialog& dialog = chooser();
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);

    const std::string path = folder.file("Tervalane-connection-log.txt");
    window->hide();
    // Stands in for the user accepting a file after the window was hidden. The handler sees the
    // hidden window and returns before anything is written.
    emit dialog.fileSelected(QString::fromStdString(path));
    // Gives a write started by mistake time to show up before the file is looked for.
    QTest::qWait(100);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(window->presenter().exporting());

    dialog.reject();
    window->show();
    window->exportEvents();
    // The same signal with the window visible again reaches the presenter, which shows that the
    // earlier refusal came from the hidden window and not from the path.
    emit chooser().fileSelected(QString::fromStdString(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(path); }, 5000));
}

} // namespace
} // namespace tervalane::testing
