/*
 * Checks which keys a file table handles itself and which of its closures they reach. KeyedTable
 * fills the closures with recorders, press sends a key event straight to the table, and the
 * recorded names show what ran. The second test covers the state around deletion and renaming: an
 * open rename blocks the keys, the actions and the direct calls alike, and refreshActions brings
 * the actions up to date afterwards.
 */
#include "ui/browser/tests/BrowserTableTesting.h"

#include <QKeyEvent>

namespace tervalane {
namespace {

// A table whose closures write down their names.
class KeyedTable {
public:
    KeyedTable() {
        // The closures keep this and the bare name pointer, so a KeyedTable must stay where it was
        // built and the names must be string literals.
        const auto record = [this](const char* name) {
            return [this, name] {
                seen.push_back(name);
            };
        };
        table.returnSelection = record("return");
        table.openSelection = record("open");
        table.goToParent = record("parent");
        table.enterFolder = record("enter");
        table.quickLook = record("preview");
        table.deleteSelection = record("delete");
        // Reads deletable at the time of the question, so a test can change it between key
        // presses.
        table.canDeleteSelection = [this] {
            return deletable;
        };
    }

    void press(int key, Qt::KeyboardModifiers modifiers, bool repeated = false) {
        // Built by hand so that the auto-repeat flag can be set. Sending it directly means the
        // table needs neither a shown window nor the focus.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), repeated);
        QApplication::sendEvent(&table, &event);
    }

    // Before the table.
    QApplication& application = testing::widgetApplication();
    FileTable table;
    std::vector<std::string> seen;
    bool deletable = true;
};

TEST(FileTableKeys, EachKeyReachesItsClosureOrTheTable) {
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool repeated;
        // Left and Right swap meaning with the layout direction: Right enters a folder left to
        // right and goes to the parent right to left.
        Qt::LayoutDirection direction;
        const char* closure; // "" for none
    } cases[] = {
        {"Ctrl+Down opens", Qt::Key_Down, Qt::ControlModifier, false, Qt::LeftToRight, "open"},
        {"Ctrl+Up goes up", Qt::Key_Up, Qt::ControlModifier, false, Qt::LeftToRight, "parent"},
        {"Ctrl+other is the table's", Qt::Key_A, Qt::ControlModifier, false, Qt::LeftToRight, ""},
        {"Return", Qt::Key_Return, none, false, Qt::LeftToRight, "return"},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false, Qt::LeftToRight, "return"},
        {"Shift+Return is the table's", Qt::Key_Return, Qt::ShiftModifier, false, Qt::LeftToRight,
         ""},
        {"Backspace asks for deletion", Qt::Key_Backspace, none, false, Qt::LeftToRight, "delete"},
        {"Delete asks for deletion", Qt::Key_Delete, none, false, Qt::LeftToRight, "delete"},
        {"Alt+Delete is the table's", Qt::Key_Delete, Qt::AltModifier, false, Qt::LeftToRight, ""},
        {"Space previews", Qt::Key_Space, none, false, Qt::LeftToRight, "preview"},
        {"Ctrl+Space is the table's", Qt::Key_Space, Qt::ControlModifier, false, Qt::LeftToRight,
         ""},
        {"Right enters", Qt::Key_Right, none, false, Qt::LeftToRight, "enter"},
        {"Left goes up", Qt::Key_Left, none, false, Qt::LeftToRight, "parent"},
        {"a held Left goes up once", Qt::Key_Left, none, true, Qt::LeftToRight, ""},
        {"a held Right does nothing", Qt::Key_Right, none, true, Qt::LeftToRight, ""},
        {"Right goes up right to left", Qt::Key_Right, none, false, Qt::RightToLeft, "parent"},
        {"Left enters right to left", Qt::Key_Left, none, false, Qt::RightToLeft, "enter"},
        {"Down is the table's", Qt::Key_Down, none, false, Qt::LeftToRight, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each case, so seen holds nothing from the case before.
        KeyedTable keyed;
        keyed.table.setLayoutDirection(c.direction);
        keyed.press(c.key, c.modifiers, c.repeated);
        // Comparing the whole list also catches a key that runs two closures or the same one
        // twice.
        EXPECT_EQ(keyed.seen,
                  *c.closure ? std::vector<std::string>{c.closure} : std::vector<std::string>{});
    }
}

TEST(FileTableKeys, DeletionAndRenamingAskFirstAndWaitForAnOpenRename) {
    KeyedTable keyed;
    keyed.deletable = false;
    keyed.press(Qt::Key_Delete, Qt::NoModifier);
    EXPECT_TRUE(keyed.seen.empty()) << "not deletable";

    // Deletion is allowed again, so only the open rename can hold it back.
    keyed.deletable = true;
    keyed.table.isRenaming = true;
    keyed.press(Qt::Key_Delete, Qt::NoModifier);
    keyed.press(Qt::Key_Return, Qt::NoModifier);
    keyed.table.deleteFiles();
    EXPECT_TRUE(keyed.seen.empty()) << "keys edit the name during a rename";

    bool renamed = false;
    keyed.table.canRenameSelection = [] {
        return true;
    };
    keyed.table.renameSelection = [&] {
        renamed = true;
    };
    // The enabled states are worked out when refreshActions runs, so it is called after each
    // change of state before they are read.
    keyed.table.refreshActions();
    EXPECT_FALSE(keyed.table.renameAction()->isEnabled());
    EXPECT_FALSE(keyed.table.deleteAction()->isEnabled());
    // Calls the method without going through the disabled action, so it has to check for the open
    // rename itself.
    keyed.table.renameBrowserSelection();
    EXPECT_FALSE(renamed);

    keyed.table.isRenaming = false;
    keyed.table.refreshActions();
    EXPECT_TRUE(keyed.table.renameAction()->isEnabled());
    EXPECT_TRUE(keyed.table.deleteAction()->isEnabled());
    EXPECT_FALSE(keyed.table.copyAction()->isEnabled()) << "no closure counts as no";
    // trigger does nothing on a disabled action, so this also relies on the refresh above.
    keyed.table.renameAction()->trigger();
    EXPECT_TRUE(renamed);
}

} // namespace
} // namespace tervalane
