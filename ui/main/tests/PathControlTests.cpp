/*
 * Checks the folder path control and the rules for what may be dropped on it. The two drop tests
 * hand ready-made BrowserPathDrag values to pathDropAllowed, which answers, and acceptPathDrop,
 * which also acts, passing true for the local side and false for the remote one. What was opened
 * is read back as strings from RecordingCommands. The other tests drive a real BrowserPathControl
 * through clicks, updates and Qt drop events. The fixture creates its folders, file and link on
 * disk, so that the cases name things that exist.
 */
#include "testing/ChildProcess.h"
#include "ui/main/BrowserPathControl.h"
#include "ui/main/BrowserPathDrop.h"
#include "ui/main/tests/MainWindowTesting.h"

#include <QDropEvent>
#include <QMimeData>
#include <QToolButton>
#include <filesystem>

namespace tervalane::testing {
namespace {

// The folder and the connection are the same for each selection, so the remote cases differ in
// their entries and flags alone.
PromisedSelection selectionOf(std::vector<RemoteEntry> entries) {
    return {RemotePath::absolute("/home"), std::move(entries),
            Connection(TransferProtocol::ftp, "example.net", 21, "me", "", true, std::nullopt,
                       false, FTPFilenameEncoding::automatic)};
}

// A directory like the accepted row in kind, so the namesOnly flag is what gets it refused.
RemoteEntry namesOnlyFolder() {
    RemoteEntry entry("listed", EntryKind::directory);
    entry.namesOnly = true;
    return entry;
}

class PathControl : public ::testing::Test {
protected:
    PathControl() {
        std::filesystem::create_directories(folder.file("one"));
        std::filesystem::create_directories(folder.file("two"));
        writeTextFile(folder.file("file.txt"), "x");
        std::filesystem::create_directory_symlink(folder.file("one"), folder.file("link"));
    }

    QUrl url(const std::string& name) {
        return QUrl::fromLocalFile(QString::fromStdString(folder.file(name)));
    }

    // Declared first, so the application exists before a test builds its widgets.
    QApplication& application = widgetApplication();
    TemporaryFolder folder;
    RecordingCommands commands;
};

TEST_F(PathControl, LocalDropsTakeOneRealFolderAsACopy) {
    struct Case {
        const char* what;
        BrowserPathDrag drag;
        bool taken;
    };
    // Most cases change one thing about "one folder". The last flag of a drag turns it into "move
    // only", and the first marks rows that come from a table; a selection beside them makes the
    // rows remote, and that refuses the drag even though it also carries a local folder.
    const std::vector<Case> cases{
        {"one folder", {false, std::nullopt, {url("one")}, true}, true},
        {"two folders", {false, std::nullopt, {url("one"), url("two")}, true}, false},
        {"a file", {false, std::nullopt, {url("file.txt")}, true}, false},
        {"a link to a folder", {false, std::nullopt, {url("link")}, true}, false},
        {"move only", {false, std::nullopt, {url("one")}, false}, false},
        {"remote rows of a table",
         {true, selectionOf({RemoteEntry("A", EntryKind::directory)}), {url("one")}, true},
         false},
        {"local rows of a table", {true, std::nullopt, {url("one")}, true}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathDropAllowed(c.drag, true, commands), c.taken) << c.what;
        // Drops whatever was recorded so far, so that the count below belongs to acceptPathDrop in
        // this case alone.
        commands.calls.clear();
        EXPECT_EQ(acceptPathDrop(c.drag, true, commands), c.taken) << c.what;
        EXPECT_EQ(commands.calls.size(), c.taken ? 1u : 0u) << c.what;
    }
    // Relies on the last case being a taken one: the calls are cleared in each round, so after a
    // refused last case there would be no last call to read.
    EXPECT_EQ(commands.calls.back(), "open local " + folder.file("one"));
    // The drag is the one accepted above, so the changed flag is what refuses it now.
    commands.localFolderAllowed = false;
    EXPECT_FALSE(pathDropAllowed(cases.front().drag, true, commands)) << "the workspace decides";
}

TEST_F(PathControl, RemoteDropsTakeOneListedFolderRow) {
    struct Case {
        const char* what;
        BrowserPathDrag drag;
        bool taken;
    };
    const RemoteEntry folderRow("A", EntryKind::directory);
    // "two rows" repeats one acceptable folder, so it is the number of rows that refuses it.
    const std::vector<Case> cases{
        {"a folder row", {true, selectionOf({folderRow}), {}, true}, true},
        {"a file row", {true, selectionOf({RemoteEntry("f", EntryKind::file)}), {}, true}, false},
        {"two rows", {true, selectionOf({folderRow, folderRow}), {}, true}, false},
        {"a names-only folder", {true, selectionOf({namesOnlyFolder()}), {}, true}, false},
        {"move only", {true, selectionOf({folderRow}), {}, false}, false},
        {"a folder of this computer", {false, std::nullopt, {url("one")}, true}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathDropAllowed(c.drag, false, commands), c.taken) << c.what;
        EXPECT_EQ(acceptPathDrop(c.drag, false, commands), c.taken) << c.what;
    }
    // The calls are not cleared between these cases. One entry after six rounds shows that the
    // single taken case opened its folder once and the refused ones opened nothing.
    EXPECT_EQ(commands.calls, std::vector<std::string>{"open remote A"});
}

TEST_F(PathControl, ClicksOpenAncestorsButNotTheShownFolder) {
    BrowserPathControl remote(false, commands);
    std::vector<std::string> selected;
    remote.select = [&](const std::string& path) {
        selected.push_back(path);
    };
    // Item i stands for the parts up to i joined into a path: item 0 gives "/", item 1 gives
    // "/srv". Item 2 is the shown folder, and its click, made first, adds nothing.
    remote.update({"/", "srv", "data"});
    ASSERT_EQ(remote.items().size(), 3u);
    remote.items()[2]->click();
    remote.items()[0]->click();
    remote.items()[1]->click();
    EXPECT_EQ(selected, (std::vector<std::string>{"/", "/srv"}));

    // Appends to the same list as the remote control, so it already holds two paths and the click
    // below adds the third.
    BrowserPathControl local(true, commands);
    local.select = [&](const std::string& path) {
        selected.push_back(path);
    };
    local.update({"/", "home", "me", "Documents"});
    local.items()[2]->click();
    EXPECT_EQ(selected.back(), "/home/me");

    local.setEnabled(false);
    // Called directly, since a disabled button would swallow click() before the control's own
    // check was reached.
    local.clicked(1);
    EXPECT_EQ(selected.size(), 3u) << "a disabled control ignores clicks";
}

// The composed name takes five bytes in UTF-8 and the decomposed one six, though both look alike
// on screen. Keeping the button for equal bytes shows as an unchanged pointer.
TEST_F(PathControl, ItemsAreRebuiltOnlyForOtherBytes) {
    BrowserPathControl control(false, commands);
    control.update({"/", "Caf\u00e9"});
    QToolButton* first = control.items()[1];
    control.update({"/", "Caf\u00e9"});
    EXPECT_EQ(control.items()[1], first);
    // The same name decomposed: other bytes, other items.
    control.update({"/", "Cafe\u0301"});
    EXPECT_NE(control.items()[1], first);
    // The name keeps its decomposed form on the button and is not normalised on the way.
    EXPECT_EQ(control.items()[1]->text(), QString::fromUtf8("Cafe\u0301"));
    EXPECT_GE(control.sizeHint().width(), 120);
    EXPECT_GE(control.minimumSizeHint().width(), 120);
}

TEST_F(PathControl, ADropEventIsTakenAsACopyOnlyWhenCopyIsAllowed) {
    BrowserPathControl control(true, commands);
    control.update({"/"});
    struct Case {
        Qt::DropActions actions;
        QList<QUrl> urls;
        bool taken;
    };
    for (const Case& c : {Case{Qt::CopyAction | Qt::MoveAction, {url("one")}, true},
                          Case{Qt::MoveAction, {url("one")}, false},
                          Case{Qt::CopyAction, {url("one"), url("two")}, false}}) {
        QMimeData data;
        data.setUrls(c.urls);
        QDropEvent drop(QPointF(5, 5), c.actions, &data, Qt::LeftButton, Qt::NoModifier);
        // QWidget::event is protected while QObject::event is public, so the call goes through the
        // base class and still reaches the control's override.
        static_cast<QObject&>(control).event(&drop);
        EXPECT_EQ(drop.isAccepted(), c.taken);
        if (c.taken) {
            // The first case offers copy and move together. Reporting a move would tell the drag's
            // source that it may remove the original folder.
            EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        }
    }
    control.setEnabled(false);
    QMimeData data;
    data.setUrls({url("one")});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&control, &drop);
    EXPECT_FALSE(drop.isAccepted()) << "disabled while the pane lists";
}

} // namespace
} // namespace tervalane::testing
