/*
 * Drives compute() with a CommandContext built by hand and compares the commands it enables with
 * tables of expected values. The fixture owns a root workspace that shows a real folder, a fake
 * window whose facts are plain fields, and timers that move when told, so a case is arranged by
 * changing that state and then computing. The tables share one fixture, so their loop first puts
 * back the state the case before it may have changed. Further tests cover the workspace a command
 * goes to, the update item by channel, and the rows of a pane connected to a scripted server.
 */
#include "app/CommandState.h"
#include "app/tests/AppTesting.h"
#include "testing/MainThreadDriver.h"
#include "testing/ManualTimerSource.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/TemporaryFolder.h"
#include "ui/browser/FileTable.h"
#include "workspace/tests/LocalWorkspaceTesting.h"

#include <QLineEdit>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    // The suppression list is one string with a pattern on each line, so the newline between the
    // two entries is part of the format.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane::app {
namespace {

using Pane = WorkspaceModel::Pane;

// A workspace's window whose facts the test sets.
class FakeWindow final : public WorkspaceWindow {
public:
    // The defaults describe a plain window in front with nothing on top of it, so a case sets just
    // the fact it is about.
    bool visible = true;
    bool key = true;
    bool sheet = false;
    bool modal = false;
    // Not owned. The fixture points it at its table, and one case at its search field.
    QObject* focus = nullptr;

    bool isVisible() const override { return visible; }
    bool isKey() const override { return key; }
    bool hasAttachedSheet() const override { return sheet; }
    bool appModalWindowOpen() const override { return modal; }
    QObject* focusOwner() const override { return focus; }
};

using Expected = std::map<Command, bool>;

// The enumerators have no printable names here, so a failure message gives the underlying number,
// to be counted off in the enum.
std::string nameOf(Command command) {
    return std::to_string(static_cast<std::size_t>(command));
}

// Compares just the commands the table lists; one left out of expected is not checked at all. The
// checks are EXPECTs, so one wrong command does not hide the others of the same case.
void expectState(const CommandState& state, const Expected& expected, const std::string& name) {
    for (const auto& [command, enabled] : expected)
        EXPECT_EQ(state.can(command), enabled) << name << ": command #" << nameOf(command);
}

// Public: the case tables arrange through it.
class CommandStateTest : public ::testing::Test {
public:
    CommandStateTest() {
        // The scratch home is set before the model is built, so that whatever the model looks up
        // under the home folder is found in the test's own.
        environment.home(folder.path());
        root = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"), timers);
        root->setWorkspaceWindow(&window);
        const std::string shown = folder.file("shown");
        std::filesystem::create_directories(shown + "/dir");
        testing::writeLocalFile(shown + "/a.txt", "a");
        testing::writeLocalFile(shown + "/b.txt", "b");
        // The target is relative and so resolves against the link's own folder: the link leads to
        // shown/a.txt.
        std::filesystem::create_symlink("a.txt", shown + "/link");
        // The listing has to be in before a case runs, because idOf() looks its names up in the
        // rows the model holds by then.
        EXPECT_EQ(testing::LocalChoice(*root, shown).outcome(driver), "success");
        root->setFocusedPane(Pane::local);
        table.isRenaming = false;
        window.focus = &table;
    }

    // Runs while the members still exist, so that store calls in flight end before the model, the
    // driver and the folder they use go away.
    ~CommandStateTest() override { testing::settleStoreCalls(driver, *root); }

    // Passing null stands for a front window without a workspace. The root is handed over in any
    // case, as what the window commands can fall back to.
    CommandContext context(WorkspaceModel* focused) {
        CommandContext made(*root);
        made.focused = focused;
        // A search with an empty action: its presence is what a case can take away, and nothing
        // here runs it.
        made.windowSearch = SearchFacts{QStringLiteral("Filter Files…"), [] {
                                        }};
        made.keyWindow = {true, false, false, false};
        // The function is stored, not its result. The cases change the fake window after the
        // context was built, and those changes still have to reach compute().
        made.windowFacts = windowFactsOf;
        return made;
    }

    // Row ids are found by name in the current rows of the pane. A missing name fails the test but
    // does not stop it; the empty id returned then goes on into the selection.
    std::string idOf(Pane pane, const std::string& name) {
        for (const FileRow& row : pane == Pane::local ? root->localRows() : root->remoteRows())
            if (row.name() == name)
                return row.id();
        ADD_FAILURE() << "no row " << name;
        return {};
    }

    void selectLocal(const std::string& name) {
        root->setLocalSelection({idOf(Pane::local, name)});
    }

    // Comes first because members are built in the order of their declaration, and the table and
    // the search field below are widgets, which need an application object to exist.
    QApplication& application = testing::widgetApplication();
    testing::MainThreadDriver driver;
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    testing::ManualTimerSource timers;
    FakeWindow window;
    FileTable table;
    QLineEdit searchField;
    // Declared last and so destroyed first, while the window and the timers it was given still
    // exist.
    std::unique_ptr<WorkspaceModel> root;
};

TEST_F(CommandStateTest, TheWindowsStateDecidesWhatTheSelectionCommandsMayDo) {
    struct Case {
        std::string name;
        // Gets both the fixture and the finished context, since some facts sit in the window or
        // the model and others in the context itself.
        std::function<void(CommandStateTest&, CommandContext&)> arrange;
        Expected expected;
    };
    const std::vector<Case> cases{
        {"one local file, the table focused",
         [](CommandStateTest& t, CommandContext&) { t.selectLocal("a.txt"); },
         {{Command::open, true},
          {Command::preview, true},
          {Command::rename, true},
          {Command::moveTo, true},
          {Command::duplicate, true},
          {Command::editWith, false},
          {Command::deleteSelection, true},
          {Command::getInfo, true},
          {Command::copyPath, true},
          {Command::copyURL, false},
          {Command::columns, true},
          {Command::find, true}}},
        {"the settings window key: no focused workspace",
         [](CommandStateTest& t, CommandContext& c) {
             // The selection is made although no workspace is focused: the row commands must be
             // off for want of a workspace, not for want of a row.
             t.selectLocal("a.txt");
             c.focused = nullptr;
             c.windowSearch.reset();
         },
         {{Command::newWindow, true},
          {Command::newTab, true},
          {Command::toggleTransfers, true},
          {Command::open, false},
          {Command::preview, false},
          {Command::rename, false},
          {Command::deleteSelection, false},
          {Command::getInfo, false},
          {Command::newFolder, false},
          {Command::back, false},
          {Command::disconnect, false},
          {Command::compare, false},
          {Command::find, false}}},
        {"a sheet on the window",
         [](CommandStateTest& t, CommandContext& c) {
             t.selectLocal("a.txt");
             // The sheet is told twice, once as a fact of the workspace's window and once in the
             // second flag of the key window, because the two are separate inputs to compute().
             t.window.sheet = true;
             c.keyWindow = {true, true, false, false};
         },
         {{Command::open, false},
          {Command::newFolder, false},
          {Command::getInfo, false},
          {Command::toggleInspector, false},
          {Command::upload, false},
          {Command::find, false},
          {Command::newWindow, true}}},
        {"a modal dialog running",
         [](CommandStateTest& t, CommandContext& c) {
             t.selectLocal("a.txt");
             // As with the sheet, the workspace's window and the key window each carry their own
             // fact about the dialog.
             t.window.modal = true;
             c.keyWindow.modalRunning = true;
         },
         {{Command::open, false},
          {Command::deleteSelection, false},
          {Command::showHidden, false},
          {Command::find, false}}},
        {"the inline rename open",
         [](CommandStateTest& t, CommandContext&) {
             t.selectLocal("a.txt");
             // The table keeps the focus here. What turns off delete, preview and the other table
             // commands is the open rename alone, while open and get info go on working on the
             // selected row.
             t.table.isRenaming = true;
         },
         {{Command::open, true},
          {Command::getInfo, true},
          {Command::rename, false},
          {Command::deleteSelection, false},
          {Command::preview, false},
          {Command::moveTo, false},
          {Command::duplicate, false},
          {Command::columns, false}}},
        {"the focus in the search field",
         [](CommandStateTest& t, CommandContext&) {
             t.selectLocal("a.txt");
             // The focus owner is now no file table. Commands that act on the selected row stay
             // on, those that need the table focused go off, so a Delete typed into the field
             // cannot mean the file.
             t.window.focus = &t.searchField;
         },
         {{Command::open, true},
          {Command::getInfo, true},
          {Command::copyPath, true},
          {Command::rename, false},
          {Command::preview, false},
          {Command::moveTo, false},
          {Command::deleteSelection, false},
          {Command::columns, false}}},
        {"the window not key: rows stay, the table does not count",
         [](CommandStateTest& t, CommandContext&) {
             t.selectLocal("a.txt");
             // The table is still the focus owner, but of a window that is not key: delete goes
             // off as if the table had no focus, while open still has its row.
             t.window.key = false;
         },
         {{Command::open, true}, {Command::deleteSelection, false}, {Command::newFolder, true}}},
        {"the only selected row filtered out",
         [](CommandStateTest& t, CommandContext&) {
             t.selectLocal("a.txt");
             t.root->setFilter("b.txt");
             // The filter takes effect after a delay, which this manual step runs out; the drain
             // then lets the queued work finish. Without both, a.txt would still be among the rows
             // when the commands are computed.
             t.timers.advance(std::chrono::milliseconds(150));
             t.driver.drain();
         },
         {{Command::open, false},
          {Command::preview, false},
          {Command::rename, false},
          {Command::deleteSelection, false},
          {Command::getInfo, false},
          {Command::newFolder, true}}},
        {"a local folder",
         [](CommandStateTest& t, CommandContext&) { t.selectLocal("dir"); },
         {{Command::preview, true}, {Command::duplicate, true}, {Command::rename, true}}},
        {"a local link",
         [](CommandStateTest& t, CommandContext&) { t.selectLocal("link"); },
         {{Command::preview, false}, {Command::duplicate, false}, {Command::open, false}}},
        {"two rows: only what works on many",
         [](CommandStateTest& t, CommandContext&) {
             t.root->setLocalSelection(
                 {t.idOf(Pane::local, "a.txt"), t.idOf(Pane::local, "b.txt")});
         },
         {{Command::deleteSelection, true},
          {Command::open, false},
          {Command::rename, false},
          {Command::moveTo, false},
          {Command::getInfo, false}}},
    };
    // The cases share one fixture, so each round starts by undoing what the former may have left:
    // window facts, focus, rename, filter and selection.
    for (const Case& each : cases) {
        window.visible = window.key = true;
        window.sheet = window.modal = false;
        window.focus = &table;
        table.isRenaming = false;
        root->setFilter("");
        // Clearing the filter is delayed just as setting it is, so the rows filtered out by an
        // earlier case come back only after this step and the drain. Case setup by name needs
        // them.
        timers.advance(std::chrono::milliseconds(150));
        driver.drain();
        root->setLocalSelection({});
        // Built before arrange runs, so that a case can overwrite parts of it.
        CommandContext made = context(root.get());
        each.arrange(*this, made);
        expectState(compute(made), each.expected, each.name);
    }
}

TEST_F(CommandStateTest, WindowCommandsFallBackToTheLastFocusedWorkspaceThenTheRoot) {
    // One context serves several checks below. It refers to the root, so compute() sees the last
    // focused workspace as it is at each call.
    CommandContext none = context(nullptr);
    EXPECT_EQ(compute(none).target, root.get());
    EXPECT_EQ(compute(none).browser, nullptr);

    WorkspaceModel& child = root->registerChild();
    root->setLastFocusedWorkspace(&child);
    EXPECT_EQ(compute(none).target, &child);
    EXPECT_EQ(compute(context(root.get())).target, root.get()) << "the focused one comes first";

    // The delete item's title follows the target's pane, also when disabled.
    child.setFocusedPane(Pane::remote);
    EXPECT_EQ(compute(none).target->focusedPane(), Pane::remote);
    // Releasing the child also ends its role as last focused workspace, so the target falls back
    // to the root. The child reference must not be used after this.
    root->releaseChild(child.windowID());
    EXPECT_EQ(compute(none).target, root.get());
}

TEST_F(CommandStateTest, TheUpdateItemFollowsTheChannel) {
    struct Case {
        std::string channel;
        bool retail;
        bool checking;
        bool offered;
        bool appStore;
        bool enabled;
    };
    // The channel is compared with its case: "appstore" offers the item, "AppStore" does not. In
    // the last row a retail check is already running, so the item stays offered but cannot be
    // chosen.
    for (const Case& each : {Case{"retail", true, false, true, false, true},
                             Case{"appstore", false, false, true, true, true},
                             Case{"AppStore", false, false, false, false, false},
                             Case{"development", false, false, false, false, false},
                             Case{"retail", true, true, true, false, false}}) {
        CommandContext made = context(root.get());
        made.kit = {each.channel, each.retail, each.checking};
        const CommandState state = compute(made);
        EXPECT_EQ(state.offersUpdates, each.offered) << each.channel;
        EXPECT_EQ(state.appStoreChannel, each.appStore) << each.channel;
        EXPECT_EQ(state.can(Command::checkForUpdates), each.enabled) << each.channel;
    }
}

// The server pane, connected to the scripted server: what its rows allow.
TEST_F(CommandStateTest, ServerRowsAllowWhatTheirFactsAllow) {
    testing::ScriptedFtpServer server;
    testing::writeLocalFile(server.rootFile("a.txt"), "hello");
    const Connection connection(TransferProtocol::ftp, server.host, server.port(),
                                server.account().user, server.account().password, true,
                                std::nullopt, false, FTPFilenameEncoding::automatic);
    bool connected = false;
    // The callback ignores its exception and so reports a failed attempt as done too. That the
    // connection worked is shown by the check for connection() below; waiting for remoteBusy() to
    // clear lets the first listing arrive.
    root->connect(connection, std::nullopt, [&](std::exception_ptr) { connected = true; });
    ASSERT_TRUE(driver.runUntil([&] { return connected && !root->remoteBusy(); }));
    ASSERT_TRUE(root->connection());
    root->setFocusedPane(Pane::remote);

    const FileRow listed = [&] {
        for (const FileRow& row : root->remoteRows())
            if (row.name() == "a.txt")
                return row;
        // Has no remote entry, so a listing without a.txt ends the test at the assertion that
        // follows.
        return FileRow("", "", EntryKind::unknown);
    }();
    ASSERT_TRUE(listed.remoteEntry);
    // The listed row as another listing would have given it.
    const auto variant = [&](EntryKind kind, std::optional<std::int64_t> size, bool namesOnly) {
        FileRow row(listed.id(), listed.name(), kind, size, listed.modified());
        row.remoteEntry = RemoteEntry(listed.name(), kind, size);
        if (namesOnly)
            row.remoteEntry->namesOnly = true;
        return row;
    };
    // A copy, taken before the cases replace the model's rows, to restore them from at the start
    // of each round.
    const std::vector<FileRow> listing = root->remoteRows();

    struct Case {
        std::string name;
        std::function<void()> arrange;
        Expected expected;
    };
    const std::vector<Case> cases{
        {"a file of known size",
         [&] { root->setRemoteSelection({idOf(Pane::remote, "a.txt")}); },
         {{Command::moveTo, true},
          {Command::duplicate, true},
          {Command::editWith, true},
          {Command::copyURL, true},
          {Command::preview, true}}},
        {"a link",
         [&] {
             root->setRemoteRows({variant(EntryKind::symbolicLink, 5, false)});
             root->setRemoteSelection({listed.id()});
         },
         {{Command::moveTo, true},
          {Command::duplicate, false},
          {Command::editWith, false},
          {Command::preview, false}}},
        {"a file of unknown size",
         [&] {
             // Without a size the file can still be moved, but neither of the edit commands is
             // offered.
             root->setRemoteRows({variant(EntryKind::file, std::nullopt, false)});
             root->setRemoteSelection({listed.id()});
         },
         {{Command::moveTo, true}, {Command::editWith, false}, {Command::editInPreferred, false}}},
        {"a names-only row",
         [&] {
             // Kind and size are those of an ordinary file, so the names-only mark alone makes the
             // difference.
             root->setRemoteRows({variant(EntryKind::file, 5, true)});
             root->setRemoteSelection({listed.id()});
         },
         {{Command::moveTo, false}, {Command::duplicate, false}, {Command::editWith, false}}},
    };
    for (const Case& each : cases) {
        root->setRemoteRows(listing);
        each.arrange();
        expectState(compute(context(root.get())), each.expected, each.name);
    }
    // The server is a local and goes before the fixture does, so the session is ended and its
    // remaining work run while there is still a server to talk to.
    root->disconnect();
    driver.drain();
}

} // namespace
} // namespace tervalane::app
