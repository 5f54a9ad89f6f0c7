/*
 * Checks which details a selection yields and how the panel that draws them reacts to presses, on
 * a real workspace model stored in a temporary folder. The first test walks a table of cases: each
 * one loads rows, selection, focus, filter and busy state into the workspace, computes the content
 * from the inspected rows and hands it to the case's own expectations. The second draws a panel on
 * such a workspace, finds its buttons by object name and records the signals they emit, while the
 * selection and the permission callback change between drawing and pressing. The application
 * object is shared by the whole process; the workspace is made anew for each test.
 */
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/item-details/ItemDetailsPanel.h"
#include "workspace/tests/FileRowTesting.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

// Qt's GUI module and fontconfig keep font caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer reads one suppression per line: a leak whose stack passes through a matching
    // library is left out of its report, and leaks elsewhere still count.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane::testing {
namespace {

using Pane = WorkspaceModel::Pane;
using Layout = ItemDetailsContent::Layout;
using Button = ItemDetailsContent::Button;
using Detail = ItemDetailsContent::Detail;

QApplication& application() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // be static and not locals of the first call.
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    // Made on the first call and reused after that, since Qt allows one application object at a
    // time. It is never deleted.
    static auto* made = new QApplication(argc, argv);
    return *made;
}

// The row's id is its bare name, while the server rows here have "#" after theirs. Leaving out the
// mode gives a row whose permissions count as not reported.
FileRow localRow(const std::string& folder, const std::string& name, EntryKind kind,
                 std::optional<std::int64_t> mode = std::nullopt) {
    // A plain file gets a size of 12; other kinds have none, which the folder case expects to see
    // as a dash.
    FileRow row(name, name, kind,
                kind == EntryKind::file ? std::optional<std::int64_t>(12) : std::nullopt);
    row.localURL = folder + "/" + name;
    row.localMode = mode;
    row.localOwner = "ada";
    row.localGroup = "staff";
    return row;
}

// The row's id is the name with "#" added, so a case can select "x#" without keeping the row.
FileRow namesOnlyRow(const std::string& name) {
    FileRow row = serverRow(name, EntryKind::unknown);
    row.remoteEntry->namesOnly = true;
    return row;
}

// Gives a row up to two sources for its date: the text of the modify fact, which may be
// unreadable, and the date of a LIST line. The row's own date is the same in either case, so only
// the entry can decide whether the date counts as approximate.
FileRow datedServerRow(const std::string& name, std::optional<std::string> modify, bool listDate) {
    FileRow row(name + "#", name, EntryKind::file, 5, Date::fromUnixSeconds(1'700'000'000));
    row.remoteEntry = RemoteEntry(name, EntryKind::file, 5, std::move(modify));
    row.remoteEntry->mode = 0640;
    if (listDate)
        row.remoteEntry->legacyModifiedDate = Date::fromUnixSeconds(1'700'000'000);
    return row;
}

// One selection in a workspace on a temporary store.
struct Case {
    // Shown with a failed expectation, to tell the cases apart.
    std::string name;
    Pane focused;
    std::vector<FileRow> local;
    std::vector<FileRow> remote;
    // Row ids, not names. Ids of the pane without focus may be set too, to show that they are
    // ignored.
    std::set<std::string> localSelection;
    std::set<std::string> remoteSelection;
    // Applied to the focused pane.
    std::string filter;
    // Handed to itemDetailsContent() as an argument; unlike the other inputs it is not set on the
    // workspace.
    bool canChangeFiles = true;
    // A file operation runs, so the family is not quiescent.
    bool changingFiles = false;
    // May stay empty when only select() is called, as the button test does.
    std::function<void(const ItemDetailsContent&)> expect;
};

class ItemDetailsTest : public ::testing::Test {
protected:
    // The application comes first because select() has to run an event loop, and home is
    // redirected before the workspace's constructor could read it.
    ItemDetailsTest() {
        application();
        environment.home(folder.path());
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
    }

    // Sets every input a case has on the workspace, even the empty ones, because one workspace
    // serves all cases of a table and would otherwise keep the last filter or selection. Rows go
    // in before the selection that refers to their ids.
    void select(const Case& shown) {
        workspace->setLocalRows(shown.local);
        workspace->setRemoteRows(shown.remote);
        workspace->setLocalSelection(shown.localSelection);
        workspace->setRemoteSelection(shown.remoteSelection);
        workspace->setFocusedPane(shown.focused);
        workspace->setChangingFiles(shown.changingFiles);
        workspace->setFilter(shown.filter);
        // The filter may take effect some time after it is set, so this runs the event loop until
        // the pane reports it, for 5 seconds at most. ASSERT_TRUE needs a function returning void,
        // which content() is not.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return workspace->activeFilter(shown.focused) == shown.filter; }, 5000));
    }
    // The rows come from the workspace after selection, focus and filter are applied, not from the
    // case, so the choice of rows is tested along with their details.
    ItemDetailsContent content(const Case& shown) {
        select(shown);
        return itemDetailsContent(*workspace, workspace->inspectedRows(), shown.canChangeFiles);
    }

    // Members are destroyed in reverse order: the workspace goes before the environment and the
    // folder that holds its store.
    TemporaryFolder folder;
    ScopedEnvironment environment;
    // Expected texts such as "12 bytes" depend on the language, and dates on the time zone, so
    // both are fixed.
    PinnedLocale locale{"en_US", "UTC"};
    std::unique_ptr<WorkspaceModel> workspace;
    // Used as text only: the rows' paths start with it and no file is made there.
    const std::string home = "/home/ada/projects";
};

TEST_F(ItemDetailsTest, ShowsWhatTheFocusedPanesSelectionIs) {
    const FileRow folderRow = localRow(home, "src", EntryKind::directory, 0755);
    const FileRow fileRow = localRow(home, "notes.txt", EntryKind::file, 0644);
    // No mode is given, so this row also covers permissions that are not reported.
    const FileRow linkRow = localRow(home, "latest", EntryKind::symbolicLink);
    const FileRow unknownRow = localRow(home, "pipe", EntryKind::unknown);
    FileRow setuidRow = localRow(home, "tool", EntryKind::file, 04755);
    FileRow serverFolder = serverRow("www", EntryKind::directory);
    serverFolder.remoteEntry->mode = 0755;
    const FileRow serverFile = serverRow("index.html", EntryKind::file, 2048);
    const FileRow unsized = serverRow("big.iso", EntryKind::file);
    // The slash is part of the name itself, not a separator.
    const FileRow oddName = serverRow("a/b", EntryKind::file, 1);

    const std::vector<Case> cases{
        {"nothing selected in the focused pane",
         Pane::remote,
         {fileRow},
         {serverFile},
         {fileRow.id()},
         {},
         "",
         true,
         false,
         [](const ItemDetailsContent& shown) {
             // The local file is selected, but the focus is on the remote pane, where nothing is.
             // The other pane's selection must not show through.
             EXPECT_EQ(shown.layout, Layout::noSelection);
         }},
        {"the filter hides every selected row",
         Pane::local,
         {fileRow, folderRow},
         {},
         {fileRow.id(), folderRow.id()},
         {},
         "zzz",
         true,
         false,
         [](const ItemDetailsContent& shown) {
             // Neither "notes.txt" nor "src" contains "zzz". Both ids are still selected, but
             // hidden rows do not count.
             EXPECT_EQ(shown.layout, Layout::noSelection);
         }},
        {"the filter hides all but one",
         Pane::local,
         {fileRow, folderRow},
         {},
         {fileRow.id(), folderRow.id()},
         {},
         "notes",
         true,
         false,
         [](const ItemDetailsContent& shown) {
             // Two rows are selected and "notes" leaves one visible, so the layout follows the
             // visible rows and not the number of selected ids.
             EXPECT_EQ(shown.layout, Layout::oneItem);
             EXPECT_EQ(shown.name, "notes.txt");
         }},
        {"one local folder",
         Pane::local,
         {folderRow},
         {},
         {folderRow.id()},
         {},
         "",
         true,
         false,
         [&](const ItemDetailsContent& shown) {
             EXPECT_EQ(shown.kind, "Folder");
             // Button{true} is shown and enabled, Button{false} is shown but disabled, and nullopt
             // means there is no such button.
             EXPECT_EQ(shown.preview, Button{true});
             EXPECT_EQ(shown.editWith, std::nullopt);
             // The folder's mode is known, yet a local item gets no button to edit it.
             EXPECT_EQ(shown.editPermissions, std::nullopt);
             // Unknown values keep their line with a dash instead of being dropped.
             EXPECT_EQ(shown.details, (std::vector<Detail>{{"Size", "—"}, {"Modified", "—"}}));
             EXPECT_EQ(shown.location.toStdString(), home + "/src");
         }},
        {"one local link",
         Pane::local,
         {linkRow},
         {},
         {linkRow.id()},
         {},
         "",
         true,
         false,
         [](const ItemDetailsContent& shown) {
             // Unlike a file or a folder, a local link gets no preview button at all, not even a
             // disabled one.
             EXPECT_EQ(shown.preview, std::nullopt);
             EXPECT_TRUE(shown.permissionsNotReported);
         }},
        {"one local item of unknown kind",
         Pane::local,
         {unknownRow},
         {},
         {unknownRow.id()},
         {},
         "",
         true,
         false,
         [](const ItemDetailsContent& shown) {
             EXPECT_EQ(shown.preview, std::nullopt);
         }},
        {"one remote folder",
         Pane::remote,
         {},
         {serverFolder},
         {},
         {serverFolder.id()},
         "",
         true,
         false,
         [](const ItemDetailsContent& shown) {
             // A local folder can be previewed, a remote one cannot.
             EXPECT_EQ(shown.preview, std::nullopt);
             EXPECT_EQ(shown.editWith, std::nullopt);
             EXPECT_EQ(shown.editPermissions, Button{true});
             EXPECT_EQ(shown.location, "/www");
         }},
        {"one remote item of a name-only listing",
         Pane::remote,
         {},
         {namesOnlyRow("x")},
         {},
         {"x#"},
         "",
         true,
         false,
         [](const ItemDetailsContent& shown) {
             EXPECT_EQ(shown.preview, std::nullopt);
             EXPECT_EQ(shown.editWith, std::nullopt);
             EXPECT_EQ(shown.editPermissions, std::nullopt);
             EXPECT_TRUE(shown.permissionsNotReported);
             // Comparing the whole list also shows that the lines for permissions and octal mode
             // are absent, while owner and group stay as dashes.
             EXPECT_EQ(shown.sharing, (std::vector<Detail>{{"Owner", "—"}, {"Group", "—"}}));
         }},
        {"one remote file of unknown size",
         Pane::remote,
         {},
         {unsized},
         {},
         {unsized.id()},
         "",
         true,
         false,
         [](const ItemDetailsContent& shown) {
             // Without a size the button stays visible but disabled; the button test below uses a
             // file of known size, for which it works.
             EXPECT_EQ(shown.editWith, Button{false});
             EXPECT_EQ(shown.details.front(), (Detail{"Size", "—"}));
         }},
        {"file commands cannot run",
         Pane::remote,
         {},
         {serverFile},
         {},
         {serverFile.id()},
         "",
         false,
         false,
         [](const ItemDetailsContent& shown) {
             // Both commands that change files are disabled, while the preview, which needs no
             // such permission, stays enabled.
             EXPECT_EQ(shown.editWith, Button{false});
             EXPECT_EQ(shown.editPermissions, Button{false});
             EXPECT_EQ(shown.preview, Button{true});
         }},
        {"a date from a LIST line",
         Pane::remote,
         {},
         {datedServerRow("old.txt", "garbage", true)},
         {},
         {"old.txt#"},
         "",
         true,
         false,
         [](const ItemDetailsContent& shown) {
             // "garbage" cannot be read as a time, which leaves the LIST date, and that one counts
             // as approximate.
             EXPECT_TRUE(shown.approximateDate);
         }},
        {"a valid MLSD modify fact",
         Pane::remote,
         {},
         {datedServerRow("new.txt", "20231114221320", true)},
         {},
         {"new.txt#"},
         "",
         true,
         false,
         [](const ItemDetailsContent& shown) {
             // Both dates are present and the readable modify fact wins. 20231114221320 is
             // 2023-11-14 22:13:20 UTC, the same instant as 1'700'000'000.
             EXPECT_FALSE(shown.approximateDate);
             // 0640 read digit by digit: 6 is rw-, 4 is r-- and 0 is ---. Owner and group take the
             // first two places, so permissions are at index 2.
             EXPECT_EQ(shown.sharing.at(2), (Detail{"Permissions", "rw-r-----", true}));
             EXPECT_EQ(shown.sharing.at(3), (Detail{"Octal", "0640", true}));
         }},
        {"a remote file while the workspace is busy",
         Pane::remote,
         {},
         {serverFile},
         {},
         {serverFile.id()},
         "",
         true,
         true,
         [](const ItemDetailsContent& shown) {
             // A running file operation disables the preview of a remote file; the next case shows
             // that a local one is not affected.
             EXPECT_EQ(shown.preview, Button{false});
         }},
        {"a local file while the workspace is busy",
         Pane::local,
         {fileRow},
         {},
         {fileRow.id()},
         {},
         "",
         true,
         true,
         [](const ItemDetailsContent& shown) {
             EXPECT_EQ(shown.preview, Button{true});
         }},
        {"a name a server path cannot hold",
         Pane::remote,
         {},
         {oddName},
         {},
         {oddName.id()},
         "",
         true,
         false,
         [](const ItemDetailsContent& shown) {
             // Put into a path, "a/b" would mean b inside a folder a, so no location is shown.
             EXPECT_EQ(shown.location, "—");
         }},
        {"two remote items, one from a name-only listing",
         Pane::remote,
         {},
         {serverFile, namesOnlyRow("y")},
         {},
         {serverFile.id(), "y#"},
         "",
         true,
         false,
         [](const ItemDetailsContent& shown) {
             EXPECT_EQ(shown.layout, Layout::severalItems);
             EXPECT_EQ(shown.countTitle, "2 Items Selected");
             // One entry without facts is enough to take the button away from the whole selection.
             EXPECT_EQ(shown.editPermissions, std::nullopt);
         }},
        {"two remote items with facts",
         Pane::remote,
         {},
         {serverFile, serverFolder},
         {},
         {serverFile.id(), serverFolder.id()},
         "",
         true,
         false,
         [](const ItemDetailsContent& shown) {
             EXPECT_EQ(shown.layout, Layout::severalItems);
             // A file and a folder together can still have their permissions edited in one go.
             EXPECT_EQ(shown.editPermissions, Button{true});
         }},
        {"a local file with mode 644",
         Pane::local,
         {fileRow},
         {},
         {fileRow.id()},
         {},
         "",
         true,
         false,
         [](const ItemDetailsContent& shown) {
             // The whole list is compared, so the order of the lines is checked too. 0644 gives
             // rw- for the owner and r-- for group and others; its octal text keeps the leading
             // zero.
             EXPECT_EQ(shown.sharing, (std::vector<Detail>{{"Owner", "ada"},
                                                           {"Group", "staff"},
                                                           {"Permissions", "rw-r--r--", true},
                                                           {"Octal", "0644", true}}));
             EXPECT_FALSE(shown.permissionsNotReported);
             EXPECT_EQ(shown.details.front(), (Detail{"Size", "12 bytes"}));
         }},
        {"a local file with the setuid bit",
         Pane::local,
         {setuidRow},
         {},
         {setuidRow.id()},
         {},
         "",
         true,
         false,
         [](const ItemDetailsContent& shown) {
             // The leading 4 of 04755 is the setuid bit, which turns the owner's x into s: rwx
             // becomes rws. The octal text has the same four digits.
             EXPECT_EQ(shown.sharing.at(2), (Detail{"Permissions", "rwsr-xr-x", true}));
             EXPECT_EQ(shown.sharing.at(3), (Detail{"Octal", "4755", true}));
         }},
    };
    for (const Case& shown : cases) {
        // The expectations run inside lambdas, so a failure's own location does not say which call
        // of content() led to it; the trace adds the name.
        SCOPED_TRACE(shown.name);
        shown.expect(content(shown));
    }
}

TEST_F(ItemDetailsTest, AButtonActsOnlyForTheRowsItWasDrawnFor) {
    const FileRow first = serverRow("a.txt", EntryKind::file, 3);
    const FileRow second = serverRow("b.txt", EntryKind::file, 4);
    bool canChange = true;
    // canChange is captured by reference, so the test can change the answer after the button has
    // been drawn.
    ItemDetailsPanel panel(*workspace, [&] { return canChange; });
    select({"", Pane::remote, {}, {first, second}, {}, {first.id()}, "", true, false, {}});
    panel.update();
    std::vector<std::string> calls;
    QObject::connect(&panel, &ItemDetailsPanel::editWithPressed,
                     [&](const FileRow& row) { calls.push_back("edit " + row.name()); });
    QObject::connect(&panel, &ItemDetailsPanel::editPermissionsPressed,
                     [&](const std::vector<RemoteEntry>& entries) {
                         calls.push_back("permissions " + std::to_string(entries.size()));
                     });
    // Looks the button up afresh on each call, because update() may replace the widgets and leave
    // an older pointer dangling.
    auto button = [&](const char* name) {
        return panel.findChild<QPushButton*>(QString::fromLatin1(name));
    };
    ASSERT_NE(button("inspector.editWith"), nullptr);
    EXPECT_EQ(panel.findChild<QLabel*>("inspector.name")->text(), "a.txt");
    EXPECT_EQ(panel.findChild<QLabel*>("inspector.name")->toolTip(), "a.txt");
    EXPECT_EQ(panel.findChild<QLabel*>("inspector.location")->text(), "/a.txt");
    button("inspector.editWith")->click();
    EXPECT_EQ(calls, std::vector<std::string>{"edit a.txt"});

    // Pressed after the selection changed but before a redraw: nothing.
    QPushButton* drawn = button("inspector.editWith");
    // The button is still the one drawn for a.txt, as no update() ran in between, but the
    // selection is now b.txt. The press must act for neither.
    workspace->setRemoteSelection({second.id()});
    drawn->click();
    // Pressed after it was disabled meanwhile: nothing.
    panel.update();
    // The button still looks enabled on screen, so Qt delivers the click and the panel itself has
    // to refuse it. With an update() first, Qt would drop the click and the test would prove
    // nothing.
    canChange = false;
    button("inspector.editWith")->click();
    // Still the single entry from the first press, which covers both refused presses at once.
    EXPECT_EQ(calls, std::vector<std::string>{"edit a.txt"});

    canChange = true;
    workspace->setRemoteSelection({first.id(), second.id()});
    panel.update();
    // Lets pending events run, such as deferred deletion of replaced widgets, before the new ones
    // are looked up.
    QTest::qWait(0);
    EXPECT_EQ(panel.findChild<QLabel*>("inspector.count")->text(), "2 Items Selected");
    button("inspector.editPermissions")->click();
    // Both entries arrive in one signal, not in one signal each.
    EXPECT_EQ(calls, (std::vector<std::string>{"edit a.txt", "permissions 2"}));

    // The header's button hides the column.
    workspace->setShowInspector(true);
    panel.findChild<QWidget*>("inspector.hide")->setFocus();
    static_cast<QAbstractButton*>(panel.findChild<QWidget*>("inspector.hide"))->click();
    // The flag was set to true just before, so false can only come from the click.
    EXPECT_FALSE(workspace->showInspector());
}

} // namespace
} // namespace tervalane::testing
