/*
 * Drives a main window through its toolbar, status bar and workspace, and checks what it shows and
 * which commands it asks for. The window follows changes to the workspace by itself, while a
 * changed answer in the recording commands shows after window->update(). Tests that check for a
 * visible widget show the window first, since a child of a hidden window is never visible.
 * Start-up is the part that needs the event loop: its tests hold the queue restore and wait for
 * the recorded calls.
 */
#include "ui/main/BrowserPane.h"
#include "ui/main/MainStatusBar.h"
#include "ui/main/MainToolbar.h"
#include "ui/main/TervalaneSearchField.h"
#include "ui/main/WorkspaceMainWindowCommands.h"
#include "ui/main/tests/MainWindowTesting.h"
#include "workspace/tests/FileRowTesting.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    // The leak checker looks this function up by its unmangled name and reads one pattern per
    // line.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane::testing {
namespace {

class MainWindowToolbar : public MainWindowTest {
protected:
    QAction& item(const char* identifier) {
        QAction* action = window->toolbar().item(identifier);
        EXPECT_NE(action, nullptr) << identifier;
        return *action;
    }
    // The widget the toolbar made for the action. The object name and the accessible description
    // are read from it, the text and the tool tip from the action.
    QWidget& localBrowserButton() {
        return *window->toolbar().widgetForAction(&item("localBrowser"));
    }
};

TEST_F(MainWindowToolbar, HasTheNineItemsInTheirGroupOrder) {
    std::vector<std::string> shown;
    // Actions without an object name are skipped, so the test fixes the order of the named items
    // but not what stands between the groups.
    for (QAction* action : window->toolbar().actions())
        if (!action->objectName().isEmpty())
            shown.push_back(action->objectName().toStdString());
    EXPECT_EQ(shown,
              (std::vector<std::string>{"localBrowser", "connect", "sites", "upload", "download",
                                        "refresh", "inspector", "transfers", "search"}));
    EXPECT_EQ(localBrowserButton().objectName(), "workspace.toggleLocalBrowser");
}

// The text and the tool tip name what the next press will do, while the accessible description
// gives the present state: with the browser shown they read "Hide Local Browser" and "Shown".
TEST_F(MainWindowToolbar, TheLocalBrowserButtonFollowsTheSetting) {
    showWindow();
    EXPECT_EQ(item("localBrowser").text(), "Hide Local Browser");
    EXPECT_EQ(localBrowserButton().accessibleDescription(), "Shown");

    item("localBrowser").trigger();
    EXPECT_FALSE(workspace->showLocalBrowser());
    EXPECT_EQ(item("localBrowser").text(), "Show Local Browser");
    EXPECT_EQ(item("localBrowser").toolTip(), "Show the local browser");
    EXPECT_EQ(localBrowserButton().accessibleDescription(), "Hidden");
    EXPECT_FALSE(window->pane(Pane::local).isVisible());

    item("localBrowser").trigger();
    EXPECT_TRUE(workspace->showLocalBrowser());
    EXPECT_TRUE(window->pane(Pane::local).isVisible());
    EXPECT_EQ(item("localBrowser").toolTip(), "Hide the local browser");
}

// The names are read straight after the focus changes, without a turn of the event loop, so the
// toolbar has to follow at once.
TEST_F(MainWindowToolbar, RefreshAndTheFilterNameTheFocusedPane) {
    workspace->setFocusedPane(Pane::local);
    EXPECT_EQ(item("refresh").toolTip(), "Refresh local files");
    EXPECT_EQ(window->toolbar().searchField().placeholderText(), "Filter Local Files");
    EXPECT_EQ(window->toolbar().searchField().accessibleName(), "Filter local files");
    workspace->setFocusedPane(Pane::remote);
    EXPECT_EQ(item("refresh").toolTip(), "Refresh remote files");
    EXPECT_EQ(window->toolbar().searchField().placeholderText(), "Filter Remote Files");
    EXPECT_EQ(window->toolbar().searchField().toolTip(), "Filter remote files");
    // Neither pane has anything to list again.
    EXPECT_FALSE(item("refresh").isEnabled());
}

TEST_F(MainWindowToolbar, DownloadAndUploadAskTheWorkspaceAgainWhenPressed) {
    workspace->setFocusedPane(Pane::local);
    commands.download = true;
    commands.upload = true;
    window->update();
    EXPECT_TRUE(item("download").isEnabled());
    EXPECT_TRUE(item("upload").isEnabled());
    item("download").trigger();
    item("upload").trigger();
    EXPECT_EQ(commands.calls, (std::vector<std::string>{"enqueueDownloads", "beginUpload"}));

    // Refused since the last update: pressing does nothing.
    commands.download = false;
    // There is no window->update() here. It would disable the actions, and trigger() does nothing
    // on a disabled action, so the question asked at the press would go untested.
    commands.upload = false;
    item("download").trigger();
    item("upload").trigger();
    EXPECT_EQ(commands.calls.size(), 2u);
}

TEST_F(MainWindowToolbar, UploadAndDownloadAreDisabledUntilTheirCommandsExist) {
    // Declared before the window that refers to it, so it is destroyed after it. The window of the
    // fixture cannot serve here, as it was built on the recording commands.
    WorkspaceMainWindowCommands real(*workspace);
    MainWindow plain(*workspace, real);
    EXPECT_FALSE(plain.toolbar().item("upload")->isEnabled());
    EXPECT_FALSE(plain.toolbar().item("download")->isEnabled());
    EXPECT_TRUE(plain.toolbar().item("connect")->isEnabled());
}

// The three settings are turned on first, so that finding them off shows the press cleared them.
// That press leaves showConnect set, which is the state the second press meets.
TEST_F(MainWindowToolbar, ConnectResetsTheSheetInputsOnlyWhenNoSheetIsAsked) {
    workspace->setWantsAdditionalSession(true);
    workspace->setSaveNewSite(true);
    workspace->setAutoConnectSavedSite(true);
    item("connect").trigger();
    EXPECT_TRUE(workspace->showConnect());
    EXPECT_FALSE(workspace->wantsAdditionalSession());
    EXPECT_FALSE(workspace->saveNewSite());
    EXPECT_FALSE(workspace->autoConnectSavedSite());
    EXPECT_FALSE(workspace->recentDraft());
    EXPECT_FALSE(workspace->selectedSite());

    // The sheet is asked for already: a second press changes nothing.
    workspace->setSaveNewSite(true);
    item("connect").trigger();
    EXPECT_TRUE(workspace->saveNewSite());
}

TEST_F(MainWindowToolbar, TheInspectorButtonShowsAndHidesTheColumn) {
    showWindow();
    EXPECT_FALSE(window->inspectorColumn().isVisible());
    item("inspector").trigger();
    EXPECT_TRUE(workspace->showInspector());
    EXPECT_TRUE(window->inspectorColumn().isVisible());
    EXPECT_EQ(item("inspector").text(), "Hide Inspector");
    EXPECT_EQ(item("inspector").toolTip(), "Hide Inspector");
}

// Four calls are expected in all: monitoring starts, the queue restore begins and ends, and then
// the folder is restored. The hold has to be set before the window is shown, since showing it
// starts the sequence.
TEST_F(MainWindowTest, StartsUpOnceInOrderWhenFirstShown) {
    int shownSignals = 0;
    QObject::connect(window.get(), &MainWindow::firstShown, [&] { ++shownSignals; });
    commands.holdQueue = true;
    EXPECT_TRUE(commands.calls.empty());
    showWindow();
    // The folder waits for the queue.
    EXPECT_EQ(commands.calls, (std::vector<std::string>{"startMonitoring", "restoreQueue"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands.calls.size() == 4; }));
    // Hides and shows the window once more. The 50 ms wait is longer than the 20 ms hold, so a
    // second start-up would have added its calls by the time they are compared.
    window->hide();
    showWindow();
    QTest::qWait(50);
    EXPECT_EQ(commands.calls, (std::vector<std::string>{"startMonitoring", "restoreQueue",
                                                        "queue restored", "restoreFolderOnce"}));
    EXPECT_EQ(shownSignals, 1);
}

// The restore goes on after the window is gone, because the commands belong to the fixture, and
// writes the third entry. A start-up that did not stop there would add restoreFolderOnce as a
// fourth within the wait.
TEST_F(MainWindowTest, AStartUpOutlivedByItsWindowStopsAfterTheQueue) {
    commands.holdQueue = true;
    showWindow();
    window.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands.calls.size() == 3; }));
    QTest::qWait(50);
    EXPECT_EQ(commands.calls.back(), "queue restored");
}

TEST_F(MainWindowTest, ASelectionInTheFocusedPaneOpensTheInspector) {
    showWindow();
    // Rows made by serverRow serve for both panes. Their ids come out the same each time for the
    // same name, so the selections below can build a row again to get its id.
    workspace->setRemoteRows({serverRow("a"), serverRow("b")});
    workspace->setLocalRows({serverRow("c")});
    workspace->setFocusedPane(Pane::remote);

    workspace->setLocalSelection({serverRow("c").id()});
    EXPECT_FALSE(workspace->showInspector()) << "not the focused pane";
    workspace->setRemoteSelection({serverRow("a").id()});
    EXPECT_TRUE(workspace->showInspector());
    EXPECT_TRUE(window->inspectorColumn().isVisible());

    workspace->setShowInspector(false);
    // Emptying the selection changes it too, but must not open the inspector that was just closed.
    workspace->setRemoteSelection({});
    EXPECT_FALSE(workspace->showInspector());
    // Moving the focus to a pane with a selection counts too.
    workspace->setFocusedPane(Pane::local);
    // The selection of c made at the start of the test still stands in the local pane; the change
    // of focus alone makes it count.
    EXPECT_TRUE(workspace->showInspector());
}

TEST_F(MainWindowTest, WithoutAutoShowInspectorASelectionLeavesTheInspectorClosed) {
    workspace->setAutoShowInspector(false);
    workspace->setRemoteRows({serverRow("a")});
    workspace->setRemoteSelection({serverRow("a").id()});
    EXPECT_FALSE(workspace->showInspector());
}

// The window has to be shown and active, since hasFocus() is false for a field in an inactive
// window.
TEST_F(MainWindowTest, FindFocusesTheFilterField) {
    showWindow();
    const WindowSearchCommand command = window->searchCommand();
    EXPECT_EQ(command.title, "Filter Files…");
    const std::int64_t before = workspace->requestSearchFocus();
    command.focus();
    EXPECT_EQ(workspace->requestSearchFocus(), before + 1);
    EXPECT_TRUE(window->toolbar().searchField().hasFocus());
}

// Needs no shown window: these texts are already in place once the window is built.
TEST_F(MainWindowTest, TitleAndStatusBarWhileNotConnected) {
    EXPECT_EQ(window->windowTitle(), "Tervalane");
    EXPECT_EQ(window->workspaceStatusBar().summary().text(), "Not Connected");
    EXPECT_EQ(window->workspaceStatusBar().dot().property("symbol").toString(), "circle");
}

TEST_F(MainWindowTest, StopCancelsTheFileOperationRunningAtTheClick) {
    showWindow();
    EXPECT_FALSE(window->workspaceStatusBar().stopFileOperation().isVisible());
    auto first = CancellationToken::make();
    commands.fileToken = first;
    window->update();
    ASSERT_TRUE(window->workspaceStatusBar().stopFileOperation().isVisible());

    // Swapped without window->update(), so a button that kept the token from the last update would
    // cancel the first one. The click has to ask for the token running at that moment.
    auto second = CancellationToken::make();
    commands.fileToken = second;
    window->workspaceStatusBar().stopFileOperation().click();
    EXPECT_TRUE(second->isCancelled());
    EXPECT_FALSE(first->isCancelled());

    // Ended before the click: nothing to cancel.
    commands.fileToken = nullptr;
    // The button is still up from the last update, so the click arrives with a null token and has
    // to do nothing. The update after it hides the button.
    window->workspaceStatusBar().stopFileOperation().click();
    window->update();
    EXPECT_FALSE(window->workspaceStatusBar().stopFileOperation().isVisible());
}

TEST_F(MainWindowTest, CancelPreviewShowsWhileAPreviewRuns) {
    showWindow();
    EXPECT_FALSE(window->workspaceStatusBar().cancelPreview().isVisible());
    commands.previewDownload = CancellationToken::make();
    // Setting the flag refreshes the status bar without window->update(). The token is put in
    // place before it, ready for the click.
    workspace->setPreviewBusy(true);
    ASSERT_TRUE(window->workspaceStatusBar().cancelPreview().isVisible());
    window->workspaceStatusBar().cancelPreview().click();
    EXPECT_TRUE(commands.previewDownload->isCancelled());
    workspace->setPreviewBusy(false);
    // The commands still hold the token here, so ending the busy state is enough to hide the
    // button.
    EXPECT_FALSE(window->workspaceStatusBar().cancelPreview().isVisible());
}

} // namespace
} // namespace tervalane::testing
