/*
 * Drives BrowserTable's inline rename with real key, focus and input method events, and checks
 * when it opens, commits, is cancelled or gives way to another action. A test lists rows in the
 * workspace, shows the window, selects by row id and then types at the table or at its rename
 * field. The outcome is read from the recorded calls: RecordingFileOperations writes a rename down
 * and leaves the rows as they were. A commit arrives there only once the event loop has turned, so
 * processEvents() has to run before the calls mean anything.
 */
#include "ui/browser/tests/BrowserTableTesting.h"

#include <QInputMethodEvent>
#include <filesystem>
#include <fstream>

namespace tervalane {
namespace {

using testing::serverRow;

class BrowserRenameTest : public testing::BrowserTableTest {
protected:
    // A shown remote pane with these rows, the one named selected.
    BrowserTable& showRemote(std::vector<FileRow> rows, const std::string& selected) {
        workspace->setRemoteRows(std::move(rows));
        BrowserTable& table = make(Pane::remote);
        showWindow();
        // Lets the table hand over its initial sort order, which pushes the listing, before a
        // selection is made on it.
        QApplication::processEvents();
        // The workspace selects by id, and a server row's id is its name with "#" added: "a.txt"
        // becomes "a.txt#".
        select(Pane::remote, {selected + "#"});
        table.table().setFocus();
        return table;
    }
    void type(QWidget* into, int key) { QTest::keyClick(into, static_cast<Qt::Key>(key)); }
};

// Only the last extension stays outside the selection, a folder's name is taken whole, and a
// leading dot starts no extension. The length must count characters: "Grüße" has five but takes
// seven bytes in UTF-8, so a byte count would select "Grüße.t".
TEST_F(BrowserRenameTest, TheBaseNameIsPreselected) {
    const struct {
        FileRow row;
        const char* selected;
    } cases[] = {
        {serverRow("report.final.pdf"), "report.final"},
        {serverRow("Photos.2024", EntryKind::directory), "Photos.2024"},
        {serverRow(".profile"), ".profile"},
        {serverRow("Grüße.txt"), "Grüße"},
    };
    // Without this the ".profile" row could be left out of the listing, and its rename would have
    // no row to open on.
    workspace->setShowHidden(true);
    std::vector<FileRow> rows;
    for (const auto& c : cases)
        rows.push_back(c.row);
    BrowserTable& table = showRemote(rows, cases[0].row.name());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.name());
        select(Pane::remote, {c.row.id()});
        table.beginRename();
        QLineEdit* field = table.renameField();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text().toStdString(), c.row.name());
        EXPECT_EQ(field->selectedText().toStdString(), c.selected);
        EXPECT_TRUE(table.table().isRenaming);
        // Closes the field without a commit, so the next case opens one of its own.
        type(field, Qt::Key_Escape);
        EXPECT_FALSE(table.renaming());
    }
    // Commits are handed over late; without this turn a wrong one would go unnoticed by the check
    // below.
    QApplication::processEvents();
    EXPECT_TRUE(operations->calls.empty());
}

TEST_F(BrowserRenameTest, EscapeRevertsReturnCommitsLaterAndBothRefocus) {
    BrowserTable& table = showRemote({serverRow("a.txt"), serverRow("b.txt")}, "a.txt");
    // Return on one server row renames it.
    type(&table.table(), Qt::Key_Return);
    QLineEdit* field = table.renameField();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, "zzz");
    type(field, Qt::Key_Escape);
    EXPECT_FALSE(table.table().isRenaming);
    EXPECT_TRUE(table.table().hasFocus());
    QApplication::processEvents();
    EXPECT_TRUE(operations->calls.empty());

    type(&table.table(), Qt::Key_Return);
    // Asked for anew, because the field of the cancelled rename must not be reused.
    field = table.renameField();
    ASSERT_NE(field, nullptr);
    field->setText("c.txt");
    type(field, Qt::Key_Return);
    EXPECT_TRUE(operations->calls.empty()) << "handed over on a later turn";
    QApplication::processEvents();
    EXPECT_EQ(operations->calls, (std::vector<std::string>{"rename a.txt to c.txt"}));
    EXPECT_TRUE(table.table().hasFocus());
    EXPECT_EQ(table.tableModel().rows()[0].name(), "a.txt") << "until the new listing";

    // The same name again changes nothing.
    type(&table.table(), Qt::Key_Return);
    // The field still holds "a.txt", as the recorder renamed nothing, so this commits an unchanged
    // name.
    type(table.renameField(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(operations->calls.size(), 1u);
}

TEST_F(BrowserRenameTest, LeavingTheFieldCommitsWithoutTakingTheFocusBack) {
    BrowserTable& table = showRemote({serverRow("a.txt")}, "a.txt");
    table.beginRename();
    QLineEdit* field = table.renameField();
    ASSERT_NE(field, nullptr);
    field->setText("b.txt");
    // Moves the focus as a click elsewhere would; no key is pressed, so the focus loss alone has
    // to commit.
    outside->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_FALSE(table.renaming());
    EXPECT_EQ(operations->calls, (std::vector<std::string>{"rename a.txt to b.txt"}));
    // After Return the table takes the focus back; here it must stay where the user put it.
    EXPECT_TRUE(outside->hasFocus());
}

TEST_F(BrowserRenameTest, ReturnWhileComposingStaysWithTheInputMethod) {
    BrowserTable& table = showRemote({serverRow("a.txt")}, "a.txt");
    table.beginRename();
    QLineEdit* field = table.renameField();
    ASSERT_NE(field, nullptr);
    // Uncommitted text in the field: until it is committed, Return belongs to the input method and
    // must not end the rename.
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QApplication::sendEvent(field, &composing);
    type(field, Qt::Key_Return);
    EXPECT_TRUE(table.renaming());

    // An event with an empty preedit and a commit string ends the composition, so the next Return
    // is the field's again.
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("か"));
    QApplication::sendEvent(field, &committed);
    type(field, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(table.renaming());
    ASSERT_EQ(operations->calls.size(), 1u);
    // A search from position 0 backwards matches only at the start, so this checks the prefix and
    // leaves the new name open.
    EXPECT_EQ(operations->calls[0].rfind("rename a.txt to ", 0), 0u);
}

TEST_F(BrowserRenameTest, NewRowsCancelEqualRowsKeepIt) {
    BrowserTable& table = showRemote({serverRow("a.txt"), serverRow("b.txt")}, "a.txt");
    table.beginRename();
    ASSERT_TRUE(table.renaming());
    table.renameField()->setText("typed");

    // Relisted with the same rows: a new revision, nothing else.
    workspace->setRemoteRows({serverRow("a.txt"), serverRow("b.txt")});
    push(Pane::remote);
    EXPECT_TRUE(table.renaming());
    EXPECT_EQ(table.renameField()->text().toStdString(), "typed");

    // The row being renamed is still there unchanged; another row's difference is enough to
    // cancel.
    workspace->setRemoteRows({serverRow("a.txt"), serverRow("c.txt")});
    push(Pane::remote);
    EXPECT_FALSE(table.renaming());
    EXPECT_EQ(shownNames(Pane::remote), (std::vector<std::string>{"a.txt", "c.txt"}));
    QApplication::processEvents();
    EXPECT_TRUE(operations->calls.empty());
}

TEST_F(BrowserRenameTest, ReturnOpensALocalRowAndNeedsOneRow) {
    const std::string local = folder.file("local");
    std::filesystem::create_directories(local + "/dir");
    std::ofstream(local + "/f.txt") << "f";
    auto choice = workspace->useLocalFolder(local, true);
    // The folder is read asynchronously; localRows() is of use only after this is ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return choice.isReady(); }));
    ASSERT_EQ(workspace->localDirectory(), local);
    BrowserTable& table = make(Pane::local);
    push(Pane::local);
    showWindow();
    QApplication::processEvents();
    // Ids of local rows are taken from the listing itself, keyed by name.
    std::map<std::string, std::string> ids;
    for (const FileRow& row : workspace->localRows())
        ids[row.name()] = row.id();

    select(Pane::local, {ids["dir"], ids["f.txt"]});
    table.table().setFocus();
    type(&table.table(), Qt::Key_Return);
    EXPECT_FALSE(workspace->localBusy()) << "two rows: nothing";

    // Right on a file does nothing; Space previews; Delete asks.
    select(Pane::local, {ids["f.txt"]});
    type(&table.table(), Qt::Key_Right);
    type(&table.table(), Qt::Key_Space);
    type(&table.table(), Qt::Key_Delete);
    EXPECT_EQ(workspace->previewURL(), local + "/f.txt");
    // The single entry also shows that Right and Space asked for no file operation.
    EXPECT_EQ(operations->calls, (std::vector<std::string>{"delete f.txt"}));

    select(Pane::local, {ids["dir"]});
    type(&table.table(), Qt::Key_Return);
    EXPECT_FALSE(table.renaming());
    // Opening a folder is asynchronous too, so the new directory has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->localDirectory() == local + "/dir"; }));
}

} // namespace
} // namespace tervalane
