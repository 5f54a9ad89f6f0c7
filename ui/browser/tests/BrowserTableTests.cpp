/*
 * Checks the browser table from the outside: its column layout and the saving of it, sorting by
 * header clicks, what the model answers for each role, and the selection's way in and out. Sorting
 * makes a full round: the header reports an order through sortingChanged, the fixture stores it
 * and pushes the workspace's listing for that order back into the table. Layouts go through the
 * preference file instead, so a saved one must be written before the table that reads it is made.
 * Some changes wait for the end of the event loop's turn, which is why processEvents() stands
 * between an action and its check.
 */
#include "platform/PreferenceDomain.h"
#include "ui/browser/tests/BrowserTableTesting.h"
#include "workspace/WorkspaceDefaults.h"

#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its exact C name and reads one pattern per line; a
    // leak is dropped when a pattern matches its stack.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

using platform::PropertyListArray;
using platform::PropertyListDictionary;
using testing::BrowserTableTest;
using testing::serverRow;

// Adds a way to write a layout into the preferences before a table exists, and ways to read the
// resulting header back.
class BrowserTableColumnsTest : public BrowserTableTest {
protected:
    // Writes through a second PreferenceDomain object and synchronizes it, so the value is on disk
    // before make() runs. A failed assertion leaves only this helper; the test itself goes on.
    void plant(const std::string& key, const platform::PropertyListValue& value) {
        platform::PreferenceDomain other(platform::PreferenceDomain::standardFolder(),
                                         platform::PreferenceDomain::applicationIdentifier);
        other.set(key, value);
        ASSERT_TRUE(other.synchronize());
    }
    // Walks the header by visual position and maps each back to its logical column, the index into
    // browserColumns. Hidden sections keep a position and are skipped here.
    std::vector<std::string> shownColumns(BrowserTable& table) {
        const QHeaderView& header = *table.table().horizontalHeader();
        std::vector<std::string> shown;
        for (int position = 0; position < header.count(); ++position) {
            const int column = header.logicalIndex(position);
            if (!header.isSectionHidden(column))
                shown.push_back(browserColumns[static_cast<std::size_t>(column)].identifier);
        }
        return shown;
    }
    int width(BrowserTable& table, int column) {
        return table.table().horizontalHeader()->sectionSize(column);
    }
};

TEST_F(BrowserTableColumnsTest, ASavedLayoutIsRepairedAndRestored) {
    // The order leaves out four columns, two widths are too small and Name is listed as hidden.
    // The repair appends Kind after the named columns, raises 40 to 70 and 100 to 120, keeps 150
    // and shows Name all the same.
    plant(remoteColumnsKey,
          PropertyListDictionary{
              {"order", PropertyListArray{"Modified", "Name", "Size"}},
              {"widths", PropertyListDictionary{{"Size", 40}, {"Modified", 100}, {"Kind", 150}}},
              {"hidden", PropertyListArray{"Name", "Owner", "Group", "Permissions"}}});
    BrowserTable& table = make(Pane::remote);
    EXPECT_EQ(shownColumns(table), (std::vector<std::string>{"Modified", "Name", "Size", "Kind"}));
    EXPECT_EQ(width(table, 1), 70) << "Size widened to its minimum";
    EXPECT_EQ(width(table, 2), 120) << "Modified widened to its minimum";
    EXPECT_EQ(width(table, 3), 150);

    // A user who narrows Size below its minimum gets the minimum.
    table.table().horizontalHeader()->resizeSection(1, 30);
    EXPECT_EQ(width(table, 1), 70);

    // The local pane keeps a layout of its own.
    EXPECT_EQ(shownColumns(make(Pane::local)),
              (std::vector<std::string>{"Name", "Size", "Modified"}));
}

TEST_F(BrowserTableColumnsTest, TheColumnMenuTogglesAndResetsButNeverHidesName) {
    BrowserTable& table = make(Pane::remote);
    // Set to the other pane first, so the check below can tell that toggling a column moves the
    // focus to this one.
    workspace->setFocusedPane(Pane::local);
    QHeaderView& header = *table.table().horizontalHeader();

    // Both calls must change nothing: Name cannot be hidden, and the second identifier belongs to
    // no column.
    table.toggleColumn("Name");
    table.toggleColumn("Unknown");
    EXPECT_FALSE(header.isSectionHidden(0));
    table.toggleColumn("Kind");
    table.toggleColumn("Size");
    EXPECT_EQ(shownColumns(table), (std::vector<std::string>{"Name", "Modified", "Kind"}));
    EXPECT_EQ(workspace->focusedPane(), Pane::remote);

    // The menu in default order, whatever the columns' order, with the
    // shown ones checked and Name greyed out.
    header.moveSection(header.visualIndex(6), 0);
    // The menu is brought up to date when it is about to open; the signal does that without
    // showing a popup.
    emit table.columnMenu().aboutToShow();
    const QList<QAction*> items = table.columnMenu().actions();
    // Seven columns, a separator, whose text is empty, and the reset entry.
    ASSERT_EQ(items.size(), 9);
    std::vector<std::string> titles;
    for (QAction* item : items)
        titles.push_back(item->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Name", "Size", "Modified", "Kind", "Owner",
                                                "Group", "Permissions", "", "Reset Columns"}));
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_EQ(items[0]->toolTip().toStdString(), "The Name column is always shown.");
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());
    EXPECT_TRUE(items[3]->isChecked());
    // Kind was shown by the toggle above, so its entry now hides it.
    items[3]->trigger();
    EXPECT_TRUE(header.isSectionHidden(3));

    // Sort and width are both changed before the reset, to show that it restores the width and
    // leaves the sort alone.
    header.setSortIndicator(1, Qt::DescendingOrder);
    header.resizeSection(2, 300);
    items.back()->trigger();
    EXPECT_EQ(shownColumns(table), (std::vector<std::string>{"Name", "Size", "Modified"}));
    for (int column = 0; column < 7; ++column)
        EXPECT_EQ(header.visualIndex(column), column);
    EXPECT_EQ(width(table, 1), 85);
    EXPECT_EQ(width(table, 2), 145);
    // Read from the layout, because a header reports size 0 for a hidden section.
    EXPECT_EQ(table.columnLayout().widths[6], 115) << "hidden, with its width kept";
    EXPECT_EQ(header.sortIndicatorSection(), 1) << "the sort stays";
    EXPECT_EQ(header.sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(BrowserTableColumnsTest, ANewTableRestoresTheSavedLayout) {
    {
        BrowserTable& table = make(Pane::local);
        QHeaderView& header = *table.table().horizontalHeader();
        table.toggleColumn("Permissions");
        // Moves Permissions from wherever it stands to the second place, right after Name.
        header.moveSection(header.visualIndex(6), 1);
        header.resizeSection(2, 200);
        // The save waits for the end of the turn.
        QApplication::processEvents();
        // Destroys the first table, so the next one can get the layout only from the preferences.
        tables.clear();
    }
    BrowserTable& again = make(Pane::local);
    EXPECT_EQ(shownColumns(again),
              (std::vector<std::string>{"Name", "Permissions", "Size", "Modified"}));
    EXPECT_EQ(width(again, 2), 200);
}

// Clicks a column's header as the user would.
void clickHeader(BrowserTable& table, int column) {
    // Aims at the middle of the section, since a press near its edge would start a resize. The
    // event goes to the viewport, the widget that receives a header's mouse input.
    QHeaderView& header = *table.table().horizontalHeader();
    const QPoint at(header.sectionViewportPosition(column) + header.sectionSize(column) / 2,
                    header.height() / 2);
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, at);
}

TEST_F(BrowserTableTest, AHeaderClickSortsThroughTheWorkspaceListing) {
    std::vector<FileRow> rows{serverRow("big", EntryKind::file, 500),
                              serverRow("a.txt", EntryKind::file, 10), serverRow("nosize"),
                              serverRow("dir", EntryKind::directory),
                              serverRow("B.txt", EntryKind::file, 10)};
    workspace->setRemoteRows(rows);
    BrowserTable& table = make(Pane::remote);
    showWindow();
    // The first sort is the header's own, handed over on the next turn.
    QApplication::processEvents();
    // The folder comes first, then names by their bytes: "B" is 66 and "a" is 97, so "B.txt"
    // precedes "a.txt".
    EXPECT_EQ(shownNames(Pane::remote),
              (std::vector<std::string>{"dir", "B.txt", "a.txt", "big", "nosize"}));

    clickHeader(table, 1);
    EXPECT_EQ(shownNames(Pane::remote),
              (std::vector<std::string>{"dir", "B.txt", "a.txt", "big", "nosize"}))
        << "ascending: unknown sizes last, equal sizes by their bytes";
    clickHeader(table, 1);
    EXPECT_EQ(shownNames(Pane::remote),
              (std::vector<std::string>{"dir", "big", "B.txt", "a.txt", "nosize"}))
        << "descending: still unknown last, and the byte order still ascending";
    // Only the size is in the order; the name that settles equal sizes is added by the listing.
    ASSERT_EQ(sorting[Pane::remote].size(), 1u);
    EXPECT_EQ(sorting[Pane::remote][0].key, FileRowComparator::Key::sizeSortKey);
    EXPECT_EQ(sorting[Pane::remote][0].order, FileRowComparator::Order::reverse);

    // The folder loses its place at the top and, having no size, joins "nosize" at the end, where
    // the two go by name. The setting reaches the table only with the push.
    workspace->setFoldersFirst(false);
    push(Pane::remote);
    EXPECT_EQ(shownNames(Pane::remote),
              (std::vector<std::string>{"big", "B.txt", "a.txt", "dir", "nosize"}));
}

TEST_F(BrowserTableTest, CellsByRole) {
    // Sizes and dates are compared as text, so language and time zone must not depend on the
    // machine.
    testing::PinnedLocale locale("en_US", "UTC");
    // 3630 seconds back: the extra half minute keeps the age clear of the hour's edge, where it
    // could read as minutes.
    const Date hourAgo = Date::fromUnixSeconds(Date::now().unixSeconds() - 3600 - 30);
    FileRow local("l#", "<b>report</b>.txt", EntryKind::file, 0, hourAgo);
    FileRow legacy = serverRow("old.txt", EntryKind::file, 1'500'000, hourAgo);
    // Marks the date as one from a LIST reply, which keeps its absolute form even with relative
    // dates on.
    legacy.remoteEntry->legacyModifiedDate = hourAgo;
    const std::vector<FileRow> rows{local, legacy, serverRow("x.txt"),
                                    serverRow("sub", EntryKind::directory)};
    BrowserTable& table = make(Pane::remote);
    FileTableModel& model = table.tableModel();
    EXPECT_FALSE(table.table().alternatingRowColors()) << "no rows, no stripes";

    workspace->setRelativeDates(true);
    // Bypasses the workspace, so nothing is sorted and a cell's row number is the index in this
    // vector.
    table.update({rows, Uuid::random(), {}, std::nullopt});
    EXPECT_TRUE(table.table().alternatingRowColors());
    EXPECT_EQ(table.table().verticalHeader()->defaultSectionSize(), 22);

    const auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
        return model.data(model.index(row, column), role);
    };
    EXPECT_EQ(cell(0, 1).toString().toStdString(), "Zero KB");
    EXPECT_EQ(cell(1, 1).toString().toStdString(), "1.5 MB");
    // No size is known, which must look different from the size zero of the first row.
    EXPECT_EQ(cell(2, 1).toString().toStdString(), "\u2014");
    EXPECT_EQ(cell(1, 1, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
              Qt::AlignRight);
    EXPECT_EQ(cell(0, 0, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignLeft,
              Qt::AlignLeft);

    EXPECT_EQ(cell(0, 2).toString().toStdString(), "1 hour ago");
    EXPECT_EQ(cell(1, 2).toString().toStdString(), legacy.modifiedColumnText())
        << "a LIST date is never relative";
    EXPECT_EQ(cell(2, 2).toString().toStdString(), "\u2014");
    // Assistive technology gets the full date although the cell shows a relative one.
    EXPECT_EQ(cell(0, 2, Qt::AccessibleTextRole).toString().toStdString(), local.modifiedText());

    // A name reaches the tool tip as text, never as markup.
    const QString tip = cell(0, 0, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains("&lt;b&gt;report&lt;/b&gt;.txt")) << tip.toStdString();
    EXPECT_FALSE(tip.contains("<b>"));

    // One image for all rows of a type, a folder's own.
    const QIcon first = cell(0, 0, Qt::DecorationRole).value<QIcon>();
    // Equal cache keys mean the same icon data, so the two text files share one image rather than
    // holding equal copies.
    EXPECT_EQ(first.cacheKey(), cell(2, 0, Qt::DecorationRole).value<QIcon>().cacheKey());
    EXPECT_NE(first.cacheKey(), cell(3, 0, Qt::DecorationRole).value<QIcon>().cacheKey());

    // A new text size reloads with the new height.
    workspace->setBrowserTextSize(16);
    // Passes the revision already shown, so the reload can come only from the changed text size.
    table.update({rows, *model.revision(), {}, std::nullopt});
    EXPECT_EQ(table.table().verticalHeader()->defaultSectionSize(), 25);
    EXPECT_EQ(cell(0, 0, Qt::FontRole).value<QFont>().pixelSize(), 16);

    EXPECT_EQ(table.table().objectName().toStdString(), "workspace.remote.table");
    EXPECT_EQ(table.table().accessibleName().toStdString(), "Remote files");
    EXPECT_EQ(make(Pane::local).table().accessibleName().toStdString(), "Local files");
}

TEST_F(BrowserTableTest, OnlyTheUsersSelectionWritesBack) {
    std::vector<FileRow> rows;
    for (const char* name : {"a", "b", "c", "d", "e"})
        rows.push_back(serverRow(name));
    workspace->setRemoteRows(rows);
    BrowserTable& table = make(Pane::remote);
    showWindow();
    QApplication::processEvents();
    // Puts the focus on the other pane, so that a pushed selection wrongly taken for the user's
    // would show up as a focus change.
    workspace->setFocusedPane(Pane::local);

    // Pushed: rows a, b and d, and an id no row has, which stays selected in
    // the workspace.
    select(Pane::remote, {"a#", "b#", "d#", "ghost#"});
    // Rows a and b touch and d stands apart: two ranges, but three selected rows, as "ghost#" has
    // none.
    const QItemSelection pushed = table.table().selectionModel()->selection();
    EXPECT_EQ(pushed.size(), 2) << "neighbouring rows are one range";
    EXPECT_EQ(table.selectedRows().size(), 3u);
    EXPECT_EQ(workspace->remoteSelection(), (std::set<std::string>{"a#", "b#", "d#", "ghost#"}));
    EXPECT_EQ(workspace->focusedPane(), Pane::local);

    // Changes the table's own selection, as a user would. The write-back replaces the whole set,
    // so the id without a row is dropped here too.
    table.table().selectRow(4);
    EXPECT_EQ(workspace->remoteSelection(), (std::set<std::string>{"e#"}));
    EXPECT_EQ(workspace->focusedPane(), Pane::remote);
}

} // namespace
} // namespace tervalane
