/*
 * Checks the browser's context menu at two levels: as a list of items, rendered to text by shown()
 * and compared whole, and as a real QMenu whose action is triggered. The base fixture fills the
 * server pane with made-up rows, while LocalContextMenu opens a real folder in the local pane.
 * Picks are judged by the calls the commands object records and by the workspace's error text.
 * Several tests keep the items they built and change the state afterwards, because each pick has
 * to be checked against the state at that moment.
 */
#include "testing/ChildProcess.h"
#include "ui/browser/BrowserTable.h"
#include "ui/main/BrowserContextMenu.h"
#include "ui/main/BrowserPane.h"
#include "ui/main/tests/MainWindowTesting.h"
#include "workspace/EditorPreferencesModel.h"
#include "workspace/tests/FileRowTesting.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <filesystem>

namespace tervalane::testing {
namespace {

// The menu as a user reads it: "-" for a separator, "(off)" after a
// disabled command.
std::vector<std::string> shown(const std::vector<BrowserMenuItem>& items) {
    // A columns item is printed by title alone, without asking enabled(); any other command gets
    // the suffix when disabled, as in "Paste (off)".
    std::vector<std::string> titles;
    for (const BrowserMenuItem& item : items) {
        if (item.kind == BrowserMenuItem::Kind::separator)
            titles.push_back("-");
        else if (item.kind == BrowserMenuItem::Kind::columns)
            titles.push_back(item.title.toStdString());
        else
            titles.push_back(item.title.toStdString() + (item.enabled() ? "" : " (off)"));
    }
    return titles;
}

// The result refers into the caller's vector, which must therefore outlive it. Titles are matched
// exactly and the first match wins; a missing one throws, which ends the test there instead of
// running some other item's action.
const BrowserMenuItem& item(const std::vector<BrowserMenuItem>& items, const std::string& title) {
    for (const BrowserMenuItem& one : items)
        if (one.title.toStdString() == title)
            return one;
    throw std::runtime_error("no item " + title);
}

class BrowserContextMenuTest : public MainWindowTest {
protected:
    BrowserContextMenuTest() { showWindow(); }

    BrowserContextMenu menu(Pane pane) {
        return BrowserContextMenu(*workspace, commands, window->pane(pane).table());
    }
    void showServerRows(const std::vector<FileRow>& rows, std::set<std::string> selected) {
        // The rows go in before the selection that names them by id, and the window is updated
        // before a caller looks up table positions.
        workspace->setRemoteRows(rows);
        workspace->setRemoteSelection(std::move(selected));
        window->update();
    }
    // Where the window's sort put a row.
    int rowOf(const FileRow& row, Pane pane = Pane::remote) {
        // Rows are matched by id because the table's order need not be the order they were given
        // in. A missing row records a failure and returns -1, the same number a click below the
        // rows uses, so only the recorded failure tells the two apart.
        const std::vector<FileRow>& rows = window->pane(pane).table().tableModel().rows();
        for (std::size_t index = 0; index < rows.size(); ++index)
            if (rows[index].id() == row.id())
                return static_cast<int>(index);
        ADD_FAILURE() << row.name();
        return -1;
    }
    void preferEditor(const std::string& name) {
        workspace->editorPreferences().setDefault(
            EditorApplication{"org.example.editor", name, Bytes{1, 2, 3}}, std::nullopt);
    }
};

TEST_F(BrowserContextMenuTest, OffersWhatTheClickAndSelectionAllow) {
    // The rows differ in what the menu depends on. For instance, index.html has a size and big.iso
    // has none, and that alone turns both edit commands off in the expected lists.
    FileRow sized = serverRow("index.html", EntryKind::file, 2048);
    FileRow unsized = serverRow("big.iso", EntryKind::file);
    FileRow link = serverRow("latest", EntryKind::symbolicLink);
    FileRow namesOnly = serverRow("listed", EntryKind::unknown);
    // With only a name known, the expected menu turns Move To and Duplicate off and leaves
    // Permissions out; the link also lacks Permissions but keeps the other two enabled.
    namesOnly.remoteEntry->namesOnly = true;
    FileRow folder = serverRow("www", EntryKind::directory);
    const std::vector<FileRow> rows{folder, sized, unsized, link, namesOnly};
    commands.changeFiles = true;
    // The ampersand is deliberate: Qt menus read a single one as a shortcut mark, so the expected
    // title doubles it to "Text && Code".
    preferEditor("Text & Code");

    struct Case {
        const char* name;
        std::set<std::string> selected;
        // The clicked row; none: below the rows.
        std::optional<FileRow> clicked;
        std::vector<std::string> expected;
    };
    // Each list is compared whole, so order and separators count too. With two rows selected, the
    // commands for one item, such as Open, Get Info and Copy Path, drop out; Permissions stays for
    // a file and a folder but goes once a link is among them.
    const std::vector<Case> cases{
        {"below the rows, nothing selected",
         {},
         std::nullopt,
         {"Copy (off)", "Paste (off)", "-", "New Folder…", "-", "Download (off)", "-", "Columns"}},
        {"a file of known size",
         {sized.id()},
         sized,
         {"Copy (off)",
          "Paste (off)",
          "-",
          "New Folder…",
          "Open (off)",
          "Get Info",
          "Preview",
          "Edit in Text && Code",
          "Edit With…",
          "Copy Path",
          "Copy URL",
          "-",
          "Rename (off)",
          "Move To…",
          "Duplicate…",
          "Permissions…",
          "-",
          "Download (off)",
          "-",
          "Columns",
          "-",
          "Delete from Server… (off)"}},
        {"a file of unknown size",
         {unsized.id()},
         unsized,
         {"Copy (off)",
          "Paste (off)",
          "-",
          "New Folder…",
          "Open (off)",
          "Get Info",
          "Preview",
          "Edit in Text && Code (off)",
          "Edit With… (off)",
          "Copy Path",
          "Copy URL",
          "-",
          "Rename (off)",
          "Move To…",
          "Duplicate…",
          "Permissions…",
          "-",
          "Download (off)",
          "-",
          "Columns",
          "-",
          "Delete from Server… (off)"}},
        {"a link",
         {link.id()},
         link,
         {"Copy (off)", "Paste (off)", "-", "New Folder…", "Open (off)", "Get Info",
          "Preview (off)", "Copy Path", "Copy URL", "-", "Rename (off)", "Move To…", "Duplicate…",
          "-", "Download (off)", "-", "Columns", "-", "Delete from Server… (off)"}},
        {"an entry of a names-only listing",
         {namesOnly.id()},
         namesOnly,
         {"Copy (off)", "Paste (off)", "-", "New Folder…", "Open (off)", "Get Info",
          "Preview (off)", "Copy Path", "Copy URL", "-", "Rename (off)", "Move To… (off)",
          "Duplicate… (off)", "-", "Download (off)", "-", "Columns", "-",
          "Delete from Server… (off)"}},
        {"two rows",
         {sized.id(), folder.id()},
         folder,
         {"Copy (off)", "Paste (off)", "-", "New Folder…", "Permissions…", "-", "Download (off)",
          "-", "Columns", "-", "Delete from Server… (off)"}},
        {"two rows, one a link",
         {sized.id(), link.id()},
         sized,
         {"Copy (off)", "Paste (off)", "-", "New Folder…", "-", "Download (off)", "-", "Columns",
          "-", "Delete from Server… (off)"}},
    };
    for (const Case& click : cases) {
        SCOPED_TRACE(click.name);
        showServerRows(rows, click.selected);
        // Row -1 stands for a click below the rows. Other positions are looked up anew for each
        // case, after the rows were set.
        const int row = click.clicked ? rowOf(*click.clicked) : -1;
        EXPECT_EQ(shown(menu(Pane::remote).items(row)), click.expected);
    }

    // Without a preferred editor only "Edit With…" is offered.
    workspace->editorPreferences().setDefault(
        std::nullopt, workspace->editorPreferences().settings().defaultEditor);
    showServerRows(rows, {sized.id()});
    const std::vector<std::string> titles = shown(menu(Pane::remote).items(rowOf(sized)));
    // Since shown() marks disabled commands, finding the bare title once means the command is both
    // enabled and not repeated.
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Edit With…"), 1);
    EXPECT_EQ(std::find_if(titles.begin(), titles.end(),
                           [](const std::string& title) { return title.starts_with("Edit in"); }),
              titles.end());
}

// A local pane over a real folder, so the window shows its rows.
class LocalContextMenu : public BrowserContextMenuTest {
protected:
    // The tree holds one file and one subfolder, so tests can move the selection from one to the
    // other. Opening is asynchronous: the directory must be set and the pane idle before the rows
    // can be relied on.
    LocalContextMenu() {
        std::filesystem::create_directories(tree + "/sub");
        writeTextFile(tree + "/notes.txt", "notes");
        choice = std::make_unique<QCoro::Task<>>(workspace->useLocalFolder(tree, true));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return workspace->localDirectory() == tree && !workspace->localBusy(); }, 10000));
        window->update();
        // Calls recorded during the set-up are dropped, so tests can compare the whole list.
        commands.calls.clear();
    }
    // Waits for local work to end while the task and the base fixture's workspace still exist;
    // members are destroyed only after this body.
    ~LocalContextMenu() override {
        (void)QTest::qWaitFor([&] { return !workspace->localBusy(); }, 10000);
    }
    // Selects the row and gives its place in the table.
    int select(const std::string& name) {
        for (const FileRow& row : workspace->rows(Pane::local))
            if (row.name() == name) {
                workspace->setLocalSelection({row.id()});
                window->update();
                return rowOf(row, Pane::local);
            }
        ADD_FAILURE() << name;
        return -1;
    }

    // Initialised from the base fixture's temporary folder, and before the constructor body that
    // creates the tree.
    const std::string tree = folder.file("tree");
    std::unique_ptr<QCoro::Task<>> choice;
};

// The items are built once for notes.txt and picked after later changes, so what is tested is the
// check each action makes when it runs, not the enabled state the menu showed.
TEST_F(LocalContextMenu, APickRunsOnlyForTheStateTheMenuShowed) {
    commands.changeFiles = true;
    const std::vector<BrowserMenuItem> items = menu(Pane::local).items(select("notes.txt"));
    EXPECT_EQ(shown(items),
              (std::vector<std::string>{"Copy", "Paste (off)", "-", "New Folder…", "Open",
                                        "Get Info", "Preview", "Show in File Manager", "Copy Path",
                                        "-", "Rename", "Move To…", "Duplicate…", "-",
                                        "Upload… (off)", "-", "Columns", "-", "Move to Trash…"}));

    // Focus is put on the other pane first, so the later check shows that a pick moves it to the
    // pane the menu belongs to.
    workspace->setFocusedPane(Pane::remote);
    item(items, "Show in File Manager").action();
    item(items, "Move To…").action();
    EXPECT_EQ(commands.calls, (std::vector<std::string>{"showInFileManager " + tree + "/notes.txt",
                                                        "request move notes.txt"}));
    EXPECT_EQ(workspace->focusedPane(), Pane::local);
    EXPECT_FALSE(workspace->error());

    // Became unavailable while the menu was open.
    commands.calls.clear();
    // Only the command's availability changes here and the selection stays, which separates this
    // refusal from the stale one below. The error is then cleared so that the second message
    // cannot be left over from the first.
    commands.changeFiles = false;
    item(items, "New Folder…").action();
    EXPECT_EQ(workspace->error(), BrowserContextMenu::unavailableText);
    workspace->setError(std::nullopt);

    // The selection changed while the menu was open.
    commands.changeFiles = true;
    // New Folder is allowed again by now, so the changed selection is the only reason left to
    // refuse.
    select("sub");
    item(items, "New Folder…").action();
    EXPECT_EQ(workspace->error(), BrowserContextMenu::staleText);
    // The calls were last cleared before both refused picks, so this one check covers the two.
    EXPECT_TRUE(commands.calls.empty());
}

TEST_F(LocalContextMenu, PickingFromTheMenuRunsAfterItClosed) {
    commands.changeFiles = true;
    std::unique_ptr<QMenu> shownMenu(menu(Pane::local).menu(select("sub")));
    QAction* newFolder = nullptr;
    for (QAction* action : shownMenu->actions())
        if (action->text() == QStringLiteral("New Folder…"))
            newFolder = action;
    ASSERT_NE(newFolder, nullptr);
    EXPECT_TRUE(newFolder->isEnabled());
    // trigger() runs the connected code directly, yet no command may be recorded by the next line.
    // The call appears only once qWaitFor() lets the event loop turn.
    newFolder->trigger();
    EXPECT_TRUE(commands.calls.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !commands.calls.empty(); }, 2000));
    EXPECT_EQ(commands.calls, std::vector<std::string>{"request newFolder"});
}

TEST_F(BrowserContextMenuTest, AServerMenuBuiltWhileDisconnectedNeverRuns) {
    commands.changeFiles = true;
    const FileRow file = serverRow("a.txt", EntryKind::file, 1);
    showServerRows({file}, {file.id()});
    commands.calls.clear();
    // The only row sits at position 0. Nothing changes between building the menu and the pick, so
    // the stale answer comes from having no connection.
    const std::vector<BrowserMenuItem> items = menu(Pane::remote).items(0);
    item(items, "Move To…").action();
    EXPECT_EQ(workspace->error(), BrowserContextMenu::staleText);
    EXPECT_TRUE(commands.calls.empty());
}

} // namespace
} // namespace tervalane::testing
