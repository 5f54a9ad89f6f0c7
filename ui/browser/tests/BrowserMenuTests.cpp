/*
 * Checks the menus of a browser table and its search by typing. Right clicks are sent to the
 * viewport as context menu events, and a recording closure notes the row and the selection at the
 * moment a menu is asked for, which shows that the selection is settled first. Renames are
 * finished or cancelled before a menu may appear, and typed characters select rows through the
 * workspace's selection.
 */
#include "ui/browser/tests/BrowserTableTesting.h"

#include <QContextMenuEvent>
#include <QMenu>

namespace tervalane {
namespace {

class BrowserMenuTest : public testing::BrowserTableTest {
protected:
    // The menu asked for, its row, and the rows selected at that moment.
    std::vector<int> menuRows;
    std::vector<std::vector<std::string>> selectedThen;

    BrowserTable& showRemote() {
        std::vector<FileRow> rows;
        for (const char* name : {"a", "b", "c"})
            rows.push_back(testing::serverRow(name, EntryKind::file, 100));
        workspace->setRemoteRows(rows);
        BrowserTable& table = make(Pane::remote);
        // Returning nullptr means no menu is opened, so the test goes on at once with just the
        // notes taken. The captured table belongs to the fixture and outlives the closure's use.
        table.contextMenu = [this, &table](int row) -> QMenu* {
            menuRows.push_back(row);
            std::vector<std::string> names;
            for (const FileRow& selected : table.selectedRows())
                names.push_back(selected.name());
            selectedThen.push_back(names);
            return nullptr;
        };
        showWindow();
        QApplication::processEvents();
        return table;
    }
    void rightClick(BrowserTable& table, QPoint at) {
        QWidget* viewport = table.table().viewport();
        // Takes the position twice: in viewport coordinates to find the row, and in screen
        // coordinates for placing a menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
    }
    QPoint rowCentre(BrowserTable& table, int row) {
        return table.table().visualRect(table.tableModel().index(row, 0)).center();
    }
};

TEST_F(BrowserMenuTest, ARightClickSelectsItsRowUnlessAlreadySelected) {
    BrowserTable& table = showRemote();
    workspace->setFocusedPane(Pane::local);
    select(Pane::remote, {"a#", "b#"});
    // Row 1 is b, already selected, so a and b both stay. Row 2 is c, which replaces them. The
    // click under the rows reports -1 and leaves c selected.
    rightClick(table, rowCentre(table, 1));
    rightClick(table, rowCentre(table, 2));
    rightClick(table, QPoint(5, table.table().viewport()->height() - 5));
    EXPECT_EQ(menuRows, (std::vector<int>{1, 2, -1}));
    EXPECT_EQ(selectedThen, (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}, {"c"}}));
    EXPECT_EQ(workspace->focusedPane(), Pane::remote);
}

TEST_F(BrowserMenuTest, ARightClickDuringARenameEndsItFirst) {
    BrowserTable& table = showRemote();
    select(Pane::remote, {"a#"});
    table.beginRename();
    ASSERT_TRUE(table.renaming());
    table.renameField()->setText("z");
    rightClick(table, rowCentre(table, 0));
    EXPECT_FALSE(table.renaming());
    EXPECT_EQ(menuRows, (std::vector<int>{0}));
    // The rename ends during the click, but the operation is carried out on a later turn, so the
    // events must run before the calls are compared.
    QApplication::processEvents();
    EXPECT_EQ(operations->calls, (std::vector<std::string>{"rename a to z"}));
}

TEST_F(BrowserMenuTest, TheColumnMenuOpensFromTheKeyboardUnlessRenaming) {
    BrowserTable& table = showRemote();
    select(Pane::remote, {"a#"});
    table.beginRename();
    table.table().refreshActions();
    EXPECT_FALSE(table.table().columnsAction()->isEnabled());
    // The direct call must refuse as well, since it does not pass through the disabled action.
    table.table().showBrowserColumns();
    EXPECT_FALSE(table.columnMenu().isVisible());

    // Escape leaves the rename, after which a refresh enables the action again.
    QTest::keyClick(table.renameField(), Qt::Key_Escape);
    table.table().refreshActions();
    table.table().columnsAction()->trigger();
    EXPECT_TRUE(table.columnMenu().isVisible());
    table.columnMenu().close();
}

TEST_F(BrowserMenuTest, TypingMatchesNamesOnly) {
    std::vector<FileRow> rows{testing::serverRow("1 report", EntryKind::file, 9),
                              testing::serverRow("9 lives", EntryKind::file, 1)};
    workspace->setRemoteRows(rows);
    BrowserTable& table = make(Pane::remote);
    showWindow();
    QApplication::processEvents();
    // The Size cell of the first row is current; its text begins with "9".
    table.table().setCurrentIndex(table.tableModel().index(0, 1));
    table.table().setFocus();
    QTest::keyClicks(&table.table(), "9");
    // A search in the current column would match the size 9 of 1 report and stay on that row;
    // matching names finds 9 lives instead.
    EXPECT_EQ(workspace->remoteSelection(), (std::set<std::string>{"9 lives#"}));
}

} // namespace
} // namespace tervalane
