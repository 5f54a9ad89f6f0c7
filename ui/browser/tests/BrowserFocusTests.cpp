/*
 * Checks when a table takes the keyboard focus on the workspace's behalf. A request is stored in
 * the workspace, a table notices it during an update made by push, and the focus moves on a later
 * turn of the event loop. The tests therefore put sheets, focus changes and hidden panes between
 * these steps, and processEvents marks the point where the outcome is settled.
 */
#include "ui/browser/tests/BrowserTableTesting.h"

#include <QDialog>

namespace tervalane {
namespace {

using testing::serverRow;

class BrowserFocusTest : public testing::BrowserTableTest {
protected:
    void SetUp() override {
        workspace->setRemoteRows({serverRow("a")});
        make(Pane::local);
        make(Pane::remote);
        showWindow();
        QApplication::processEvents();
        // The focus starts on a widget outside both tables, and the workspace's pane on local, so
        // any change seen later comes from the test.
        outside->setFocus();
        workspace->setFocusedPane(Pane::local);
    }
    void request(Pane pane) {
        workspace->setBrowserFocusRequest(
            std::make_shared<WorkspaceModel::BrowserFocusRequest>(pane, adapter));
    }
};

TEST_F(BrowserFocusTest, ARequestIsCompletedOnceHoweverManyUpdatesPass) {
    request(Pane::remote);
    push(Pane::local);
    push(Pane::remote);
    push(Pane::remote);
    EXPECT_TRUE(outside->hasFocus()) << "on a later turn";
    QApplication::processEvents();
    EXPECT_TRUE(tables.at(Pane::remote)->table().hasFocus());
    EXPECT_EQ(workspace->focusedPane(), Pane::remote);
    EXPECT_EQ(workspace->browserFocusRequest(), nullptr);

    // Done: later updates leave the focus where the user puts it.
    outside->setFocus();
    push(Pane::remote);
    QApplication::processEvents();
    EXPECT_TRUE(outside->hasFocus());
}

TEST_F(BrowserFocusTest, ARequestIsDroppedWhenASheetOpensOrTheFocusMoved) {
    request(Pane::remote);
    push(Pane::remote);
    // The sheet opens after the update has noticed the request but before the turn that would act
    // on it.
    QDialog sheet(&window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.open();
    QApplication::processEvents();
    EXPECT_EQ(workspace->browserFocusRequest(), nullptr);
    EXPECT_FALSE(tables.at(Pane::remote)->table().hasFocus());
    EXPECT_EQ(workspace->focusedPane(), Pane::local);
    sheet.close();
    // Makes the window active again after the sheet, since a widget has focus only in the active
    // window.
    showWindow();

    // The user clicked elsewhere after the request was made.
    outside->setFocus();
    request(Pane::remote);
    // Here the focus moves before the table sees the request. It must stay where it is, and the
    // request is still cleared.
    tables.at(Pane::local)->table().setFocus();
    push(Pane::remote);
    QApplication::processEvents();
    EXPECT_EQ(workspace->browserFocusRequest(), nullptr);
    EXPECT_TRUE(tables.at(Pane::local)->table().hasFocus());
}

TEST_F(BrowserFocusTest, AHiddenLocalPaneIsNeverFocused) {
    workspace->setShowLocalBrowser(false);
    request(Pane::local);
    push(Pane::local);
    QApplication::processEvents();
    EXPECT_EQ(workspace->browserFocusRequest(), nullptr);
    EXPECT_TRUE(outside->hasFocus());
}

TEST_F(BrowserFocusTest, HidingTheLocalPaneGivesTheRemoteTableTheFocus) {
    tables.at(Pane::local)->table().setFocus();
    // The main window drops the pane, then the remote table's next update.
    tables.erase(Pane::local);
    workspace->setShowLocalBrowser(false);
    push(Pane::remote);
    QApplication::processEvents();
    EXPECT_TRUE(tables.at(Pane::remote)->table().hasFocus());
}

TEST_F(BrowserFocusTest, HidingTheLocalPaneLeavesAFocusTheUserMovedMeanwhile) {
    tables.at(Pane::local)->table().setFocus();
    tables.erase(Pane::local);
    workspace->setShowLocalBrowser(false);
    push(Pane::remote);
    // The update has already passed, so the table has to look at the focus once more when its turn
    // comes.
    outside->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(outside->hasFocus());
}

} // namespace
} // namespace tervalane
