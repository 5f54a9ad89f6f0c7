/*
 * Runs the whole application object offscreen and checks its menus, both as they read and as they
 * act when triggered or reached by key. Model state is set first, then revalidate() or the opening
 * of a submenu brings the items up to date, and the test reads them or triggers one. Some tests
 * leave that refresh out on purpose, to see what an item does when the state moved on after the
 * menu was built. Work is queued rather than done at once in many places, so settle() stands
 * between an action and the check of its result.
 */
#include "app/MenuCommands.h"
#include "app/TervalaneApp.h"
#include "app/tests/AppTesting.h"
#include "testing/MainThreadDriver.h"
#include "testing/ManualTimerSource.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/TemporaryFolder.h"
#include "ui/browser/FileTable.h"
#include "ui/window/TervalaneMenuLabel.h"
#include "ui/window/WorkspaceFrame.h"
#include "workspace/BrowserRequest.h"
#include "workspace/EditorPreferencesModel.h"
#include "workspace/tests/LocalWorkspaceTesting.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    // Each line of the string is a pattern of its own; a leak is left out of the report when its
    // stack touches a module that matches.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane::app {
namespace {

using Pane = WorkspaceModel::Pane;

// Looks at the direct items only and compares the full text, mnemonic marks included. Gives null
// when there is no such submenu, which most callers here dereference without asking.
QMenu* submenu(QMenu& menu, const QString& title) {
    for (QAction* item : menu.actions())
        if (item->menu() && item->text() == title)
            return item->menu();
    return nullptr;
}

// The items as the menu shows them once it opened: text, or "—".
std::vector<std::pair<QString, bool>> shown(QMenu& menu) {
    // The submenus read here are filled when they are about to open. Sending the signal by hand
    // does that without a popup on screen, and each call reads the state anew.
    emit menu.aboutToShow();
    std::vector<std::pair<QString, bool>> items;
    for (QAction* item : menu.actions())
        items.emplace_back(item->isSeparator() ? QStringLiteral("—") : item->text(),
                           item->isEnabled());
    return items;
}

bool sameIcon(const QIcon& icon, const QString& symbol) {
    // Icons cannot be compared as such, so both are drawn at the same size and their pixels
    // compared.
    return icon.pixmap(16).toImage() == TervalaneMenuLabel{{}, symbol}.icon().pixmap(16).toImage();
}

// Counts the transfers popover being shown anywhere.
class PopoverShows final : public QObject {
public:
    // A filter on the application sees the events of the objects of this thread, so the popover
    // need not exist yet when counting starts.
    PopoverShows() { qApp->installEventFilter(this); }
    ~PopoverShows() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Compared by class name, which works without the popover's declaration.
        if (event->type() == QEvent::Show && watched->inherits("tervalane::TransferPopover"))
            ++count;
        // Lets the event go on to its receiver; this object just looks on.
        return false;
    }
};

class MenuCommandsTest : public ::testing::Test {
protected:
    MenuCommandsTest() {
        environment.home(folder.path());
        environment.unset("XDG_RUNTIME_DIR");
        // The store sits in the scratch folder and the timers are manual, so no delay passes
        // unless a test advances it.
        app = std::make_unique<TervalaneApp>(
            TervalaneApp::Options{folder.file("workspace"), &timers, {}, [this] {
                                      ++quits;
                                  }});
    }

    ~MenuCommandsTest() override {
        // The application goes first, while the folder and the timers it was given still exist.
        // The deletions its windows queued are then run by hand, because no event loop follows to
        // do it.
        app.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The order matters: drained work may close windows and queue their deletion, and the second
    // step carries that out. It has to be asked for by type, since such deletions otherwise wait
    // for the event loop.
    void settle() {
        driver.drain();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The main window active, its local pane showing the home folder.
    WorkspaceFrame* startActive() {
        app->start();
        settle();
        EXPECT_EQ(testing::LocalChoice(app->root(), folder.path()).outcome(driver), "success");
        WorkspaceFrame* main = app->scenes().frameOf(app->root());
        main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main));
        // What is enabled depends on the window in front, so the items are refreshed after the
        // activation.
        app->menus().revalidate();
        return main;
    }

    QAction* titled(const QString& title) const {
        // Matches on the icon text, which Qt derives from the item's text without the mnemonic
        // mark, so titles are given here without "&".
        for (QAction* each : app->menus().allActions())
            if (each->iconText() == title)
                return each;
        ADD_FAILURE() << "no item " << title.toStdString();
        return nullptr;
    }

    QApplication& application = testing::widgetApplication();
    testing::MainThreadDriver driver;
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    testing::ManualTimerSource timers;
    std::unique_ptr<TervalaneApp> app;
    int quits = 0;
};

TEST_F(MenuCommandsTest, SavedPlacesRecentsAndThePauseItemReadTheTargetWorkspace) {
    QMenuBar bar;
    // The bar stands alone and no window was started. The items therefore read the root as their
    // target, while those that need a browser workspace in front stay disabled.
    const MenuCommands::Menus menus = app->menus().fill(bar);
    WorkspaceModel& root = app->root();
    QMenu& places = *submenu(*menus.go, QStringLiteral("Saved Local Places"));
    using Items = std::vector<std::pair<QString, bool>>;
    const QString save = QStringLiteral("Save Current Local Folder");

    // Not ready and busy reads as loading. Not ready and no longer busy, as set next, reads as a
    // failed load, with the reload item enabled.
    root.setLocalPlacesReady(false);
    root.setLocalPlacesBusy(true);
    EXPECT_EQ(shown(places), (Items{{save, false},
                                    {QStringLiteral("—"), true},
                                    {QStringLiteral("Loading Saved Places…"), false},
                                    {QStringLiteral("Reload Saved Places"), false}}));
    root.setLocalPlacesBusy(false);
    EXPECT_EQ(shown(places)[2].first, QStringLiteral("Saved Places Unavailable"));
    EXPECT_TRUE(shown(places)[3].second) << "a failed load may be tried again";

    root.setLocalPlacesReady(true);
    // Ready with an empty list is a third state: it says that there are none, and the reload item
    // is gone.
    root.setSavedLocalPlaces({});
    EXPECT_EQ(shown(places), (Items{{save, false},
                                    {QStringLiteral("—"), true},
                                    {QStringLiteral("No Saved Local Places"), false}}));

    std::vector<SavedLocalPlace> three;
    for (const char* name : {"One", "Two & more", "Three"}) {
        std::filesystem::create_directories(folder.file(name));
        SavedLocalPlace place = SavedLocalPlace::create(folder.file(name), Uuid::random());
        // Replaces the name that create() gave, so that one place carries an "&" in its title.
        place.name = name;
        three.push_back(place);
    }
    root.setSavedLocalPlaces(three);
    const Items listed = shown(places);
    // Seven items: the save item, a line, the three places at 2 to 4, another line at 5 and the
    // submenu for removal at 6.
    ASSERT_EQ(listed.size(), 7u);
    // Data texts show "&" as itself.
    EXPECT_EQ(listed[3].first, QString::fromStdString("Two & more — " + three[1].displayPath)
                                   .replace(QLatin1Char('&'), QStringLiteral("&&")));
    EXPECT_EQ(listed[5].first, QStringLiteral("—"));
    QMenu* remove = submenu(places, QStringLiteral("Remove Saved Place"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->actions().size(), 3);
    EXPECT_FALSE(places.isEnabled()) << "no browser workspace in front";

    QMenu& recents = *submenu(*menus.connection, QStringLiteral("Recent Connections"));
    EXPECT_EQ(shown(recents), (Items{{QStringLiteral("No Recent Connections"), false}}));
    const RecentEndpoint first{TransferProtocol::sftp, "one.example", 22};
    const RecentEndpoint second{TransferProtocol::ftp, "two.example", 2121};
    root.setRecentConnections({first, second});
    const Items recentItems = shown(recents);
    ASSERT_EQ(recentItems.size(), 2u);
    EXPECT_EQ(recentItems[0], std::pair(QString::fromStdString(first.label()), true));
    EXPECT_EQ(recentItems[1].first, QString::fromStdString(second.label()));
    // Chosen with no window open: the root's sheet, filled from it.
    recents.actions().at(1)->trigger();
    settle();
    EXPECT_TRUE(root.showConnect());
    ASSERT_TRUE(root.recentDraft());
    EXPECT_EQ(root.recentDraft()->id(), second.id());
    // The test never called start(), so this window exists because the chosen item needed
    // somewhere to show its sheet.
    EXPECT_NE(app->scenes().frameOf(root), nullptr) << "main opens to show it";

    QMenu& sessions = *submenu(*menus.connection, QStringLiteral("Switch Server Session"));
    EXPECT_EQ(shown(sessions), (Items{{QStringLiteral("No Inactive Sessions"), false}}));

    for (bool paused : {false, true}) {
        root.setQueuePaused(paused);
        app->menus().revalidate();
        // The item is taken by its place, since its text is what changes between the two rounds.
        QAction* pause = menus.transfers->actions().at(3);
        EXPECT_EQ(pause->text(),
                  paused ? QStringLiteral("Resume Queue") : QStringLiteral("Pause Queue"));
        EXPECT_TRUE(sameIcon(pause->icon(), paused ? QStringLiteral("play.circle")
                                                   : QStringLiteral("pause.circle")));
    }
}

TEST_F(MenuCommandsTest, TheUpdateItemReadsTheChannel) {
    QAction* update = app->menus().action(Command::checkForUpdates);
    struct Case {
        KitFacts kit;
        bool visible;
        QString title;
    };
    // The last row has no title because a hidden item's text is not looked at.
    for (const Case& each :
         {Case{{"retail", true, false}, true, QStringLiteral("Check for Updates…")},
          Case{{"appstore", false, false}, true, QStringLiteral("Open App Store Updates…")},
          Case{{"unknown", false, false}, false, {}}}) {
        // No revalidate() follows, so setting the sources has to refresh the items by itself. The
        // lambda refers to the current case and is replaced in the next round.
        app->menus().setSources({windowFactsOf, [&] {
                                     return each.kit;
                                 }});
        EXPECT_EQ(update->isVisible(), each.visible) << each.kit.channel;
        if (each.visible) {
            EXPECT_EQ(update->text(), each.title) << each.kit.channel;
        }
    }
}

TEST_F(MenuCommandsTest, ParkedSessionsShowTheirHostAndFolder) {
    testing::ScriptedFtpServer server;
    // Creates A as well, so each of the three start folders used below exists on the server.
    std::filesystem::create_directories(server.rootFile("A/B"));
    const Connection connection(TransferProtocol::ftp, server.host, server.port(),
                                server.account().user, server.account().password, true,
                                std::nullopt, false, FTPFilenameEncoding::automatic);
    WorkspaceModel& root = app->root();
    // Waits until the callback has come and the pane is idle, because a new connection must not
    // start while the last one is still listing. The assertion leaves this lambda alone, not the
    // test around it.
    const auto connect = [&](std::optional<RemotePath> start, bool additional) {
        root.setWantsAdditionalSession(additional);
        bool done = false;
        root.connect(connection, std::move(start), [&](std::exception_ptr) { done = true; });
        ASSERT_TRUE(driver.runUntil([&] { return done && !root.remoteBusy(); }));
    };
    connect(RemotePath::absolute("/"), false);
    // Asked for as an additional session, so the one at "/" is parked instead of replaced. After
    // the third call "/A" is the active one and "/" and "/A/B" are the two parked.
    connect(RemotePath::absolute("/A/B"), true);
    connect(RemotePath::absolute("/A"), true);
    ASSERT_EQ(root.otherSessions().size(), 2u);

    QMenuBar bar;
    const MenuCommands::Menus menus = app->menus().fill(bar);
    for (const char* title : {"Switch Server Session", "Close Inactive Session"}) {
        QMenu& sessions = *submenu(*menus.connection, QString::fromUtf8(title));
        const auto items = shown(sessions);
        // A set, so the check does not depend on the order in which the sessions are listed.
        std::set<QString> titles;
        for (const auto& [text, enabled] : items) {
            titles.insert(text);
            EXPECT_FALSE(enabled) << "no browser workspace in front";
        }
        const QString host = QString::fromStdString(server.host);
        EXPECT_EQ(titles,
                  (std::set<QString>{host + QStringLiteral(" /"), host + QStringLiteral(" /A/B")}));
    }
    root.disconnect();
    settle();
}

TEST_F(MenuCommandsTest, TheKeyboardReachesTheWindowCommands) {
    WorkspaceFrame* main = startActive();
    const std::size_t frames = app->frames().frames().size();

    QTest::keySequence(main, QKeySequence(Qt::CTRL | Qt::Key_N));
    settle();
    ASSERT_EQ(app->frames().frames().size(), frames + 1);
    // The order of the list is not relied on: of the two frames, the new one is whichever is not
    // main.
    WorkspaceFrame* second = app->frames().frames().front() == main
                                 ? app->frames().frames().back()
                                 : app->frames().frames().front();
    second->close();
    settle();

    // The closed window was the active one. The keys below belong to main, so it has to be in
    // front again and the items refreshed for it.
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    app->menus().revalidate();
    QTest::keySequence(main, QKeySequence(Qt::CTRL | Qt::Key_T));
    settle();
    EXPECT_EQ(main->pageCount(), 2) << "a tab of the window it came from";
    QTest::keySequence(main, QKeySequence(Qt::CTRL | Qt::Key_W));
    settle();
    EXPECT_EQ(main->pageCount(), 1);

    // Ctrl+K shows the blank sheet once; a second press keeps its form.
    app->menus().revalidate();
    QTest::keySequence(main, QKeySequence(Qt::CTRL | Qt::Key_K));
    settle();
    EXPECT_TRUE(app->root().showConnect());
    // Serves as a mark on the open form: were the second Ctrl+K to start a blank sheet, the mark
    // would be lost.
    app->root().setSaveNewSite(true);
    // Sent to whichever window is active, since the sheet may have taken that place from main.
    QTest::keySequence(QApplication::activeWindow(), QKeySequence(Qt::CTRL | Qt::Key_K));
    settle();
    EXPECT_TRUE(app->root().saveNewSite()) << "the form that is open stays";
}

TEST_F(MenuCommandsTest, DeleteWithATableFocusedAsksToMoveTheSelectionToTheTrash) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // startActive() lists the folder.
    std::ofstream(folder.file("doomed.txt")) << "x";
    WorkspaceFrame* main = startActive();
    WorkspaceModel& root = app->root();
    FileTable* local = nullptr;
    // Both panes use the same table class. No server is connected, so the table that has rows is
    // the local one.
    for (FileTable* table : main->findChildren<FileTable*>())
        if (table->model() && table->model()->rowCount() > 0)
            local = table;
    ASSERT_NE(local, nullptr);
    local->setFocus();
    settle();
    root.setFocusedPane(Pane::local);
    for (const FileRow& row : root.localRows())
        if (row.name() == "doomed.txt")
            root.setLocalSelection({row.id()});
    // The delete item depends on focus and selection, both set just above, and would otherwise
    // still show the state from the start.
    app->menus().revalidate();
    ASSERT_TRUE(app->menus().action(Command::deleteSelection)->isEnabled());
    EXPECT_EQ(app->menus().action(Command::deleteSelection)->text(),
              QStringLiteral("Move to Trash…"));

    // Goes to the table as a real key press would, so this covers the way from key to command and
    // not just the command.
    QTest::keyClick(local, Qt::Key_Delete);
    settle();
    ASSERT_NE(root.fileRequest(), nullptr);
    EXPECT_EQ(root.fileRequest()->kind, BrowserCommand::trash);
    // The key leads to a request that waits for an answer; until then the file has to stay on
    // disk.
    EXPECT_TRUE(std::filesystem::exists(folder.file("doomed.txt"))) << "only asked";
}

TEST_F(MenuCommandsTest, EachMenuOpensByAltAndItsLetter) {
    WorkspaceFrame* main = startActive();
    const std::vector<std::pair<Qt::Key, QString>> menus{
        {Qt::Key_F, "&File"},   {Qt::Key_E, "&Edit"},       {Qt::Key_V, "&View"},
        {Qt::Key_G, "&Go"},     {Qt::Key_C, "&Connection"}, {Qt::Key_T, "&Transfers"},
        {Qt::Key_W, "&Window"}, {Qt::Key_H, "&Help"}};
    // One window serves all letters, so each round has to leave the menu bar closed for the next.
    for (const auto& [letter, title] : menus) {
        // Offscreen, a closed popup stays the active window.
        QApplication::setActiveWindow(main);
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        QTest::keyClick(main, letter, Qt::AltModifier);
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(open, nullptr) << title.toStdString();
        // The title keeps its "&", so this also checks which letter is the mnemonic.
        EXPECT_EQ(open->title(), title);
        QTest::keyClick(open, Qt::Key_Escape);
        // The first Escape closes the menu, but the bar can keep the keyboard afterwards. The
        // second goes to the widget focused then, so that the next Alt and letter start afresh.
        if (QWidget* focus = QApplication::focusWidget())
            QTest::keyClick(focus, Qt::Key_Escape);
        settle();
    }
}

TEST_F(MenuCommandsTest, TheEditItemsGoToTheFocusedTextField) {
    WorkspaceFrame* main = startActive();
    auto* field = main->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // Setting the text also clears the field's undo history, so Undo below has just the edits made
    // through the menu to take back.
    field->setText(QStringLiteral("report"));
    // Cut needs a selection. After both steps the field is empty and the clipboard holds "report";
    // two pastes give "reportreport", and one Undo takes back the second of them.
    titled(QStringLiteral("Select All"))->trigger();
    titled(QStringLiteral("Cut"))->trigger();
    EXPECT_EQ(field->text(), QString());
    titled(QStringLiteral("Paste"))->trigger();
    titled(QStringLiteral("Paste"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("reportreport"));
    titled(QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("report"));
}

TEST_F(MenuCommandsTest, BackActsOnThePaneFocusedWhenItRuns) {
    // Made before the start, so that the first listing already contains it.
    std::filesystem::create_directories(folder.file("inner"));
    WorkspaceFrame* main = startActive();
    WorkspaceModel& root = app->root();
    // Copied by value, because the model's own value changes with the navigation that is waited
    // for below.
    const std::string home = *root.localDirectory();
    root.setFocusedPane(Pane::local);
    for (const FileRow& row : root.localRows())
        if (row.name() == "inner")
            root.open(row, Pane::local);
    ASSERT_TRUE(driver.runUntil([&] { return root.localDirectory() != home; }));
    const std::string inner = *root.localDirectory();
    app->menus().revalidate();
    QAction* back = app->menus().action(Command::back);
    // Opening the inner folder gave the local pane a place to go back to. The server pane has
    // none, and the next steps rest on that difference.
    ASSERT_TRUE(back->isEnabled());

    // The menu was built for the local pane; the focus moved since.
    root.setFocusedPane(Pane::remote);
    // Triggered without a refresh of the menu, so the action has to ask for the focused pane at
    // this moment instead of using the one it was enabled for.
    back->trigger();
    settle();
    EXPECT_EQ(root.localDirectory(), inner) << "the server pane has nowhere to go back to";

    root.setFocusedPane(Pane::local);
    settle();
    // The same action now goes back to the home folder, which shows that the earlier trigger did
    // not use up the local history.
    back->trigger();
    EXPECT_TRUE(driver.runUntil([&] { return root.localDirectory() == home; }));
    EXPECT_NE(main, nullptr);
}

TEST_F(MenuCommandsTest, AStaleEditInDoesNothingWhileEditWithStillAsks) {
    testing::ScriptedFtpServer server;
    testing::writeLocalFile(server.rootFile("notes.txt"), "hello");
    WorkspaceFrame* main = startActive();
    WorkspaceModel& root = app->root();
    const Connection connection(TransferProtocol::ftp, server.host, server.port(),
                                server.account().user, server.account().password, true,
                                std::nullopt, false, FTPFilenameEncoding::automatic);
    bool connected = false;
    root.connect(connection, std::nullopt, [&](std::exception_ptr) { connected = true; });
    // The callback also comes after a failure, so both conditions are needed before the server's
    // rows can be expected; the assertion on the table below would catch a failed connection.
    ASSERT_TRUE(driver.runUntil([&] { return connected && !root.remoteBusy(); }));
    FileTable* remote = nullptr;
    for (FileTable* table : main->findChildren<FileTable*>())
        for (int row = 0; table->model() && row < table->model()->rowCount(); ++row)
            if (table->model()->index(row, 0).data().toString() == QStringLiteral("notes.txt"))
                remote = table;
    ASSERT_NE(remote, nullptr);
    remote->setFocus();
    settle();
    root.setFocusedPane(Pane::remote);
    for (const FileRow& row : root.remoteRows())
        if (row.name() == "notes.txt")
            root.setRemoteSelection({row.id()});
    const EditorApplication writer{"org.example.Writer.desktop", "Writer & Co", Bytes{1, 2, 3}};
    // The rule ties the extension of the selected file to the editor, and the item takes its name
    // from it at the next refresh.
    root.editorPreferences().addRule("txt", writer);
    app->menus().revalidate();
    QAction* editIn = app->menus().action(Command::editInPreferred);
    ASSERT_TRUE(editIn->isVisible());
    ASSERT_TRUE(editIn->isEnabled());
    // The doubled "&" is drawn as one, so the user reads the editor's name as it is.
    EXPECT_EQ(editIn->text(), QStringLiteral("Edit in Writer && Co"));

    // Another editor since the menu was built: the item names the old one.
    root.editorPreferences().changeRule(root.editorPreferences().settings().rules.front(),
                                        {"org.example.Other.desktop", "Other", Bytes{4}});
    // Created after the rule was changed, so that it counts only what the trigger causes.
    QSignalSpy changes(&root, &WorkspaceModel::changed);
    editIn->trigger();
    // The item still names Writer while the rule now says Other. It must neither open an editor
    // the user did not read in the menu nor report an error, so the model stays untouched.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(root.error());

    app->menus().revalidate();
    // This item names no editor but asks for one, so the changed rule does not stand in its way.
    app->menus().action(Command::editWith)->trigger();
    settle();
    EXPECT_TRUE(root.workspaceWindow()->hasAttachedSheet()) << "the editor picker";
    EXPECT_NE(main, nullptr);
    // The picker is still open and modal to its window. It is closed before the session ends,
    // found by its modality since the test has no pointer to it.
    for (QWidget* sheet : QApplication::topLevelWidgets())
        if (sheet->isVisible() && sheet->windowModality() == Qt::WindowModal)
            sheet->close();
    root.disconnect();
    settle();
}

TEST_F(MenuCommandsTest, ShowHiddenFilesFromAChildWindowSetsTheRootsAndIsRefusedWithoutOne) {
    startActive();
    const std::optional<Uuid> id = app->root().newWorkspace(false);
    ASSERT_TRUE(id);
    app->scenes().open(Scene::serverWindow, *id);
    WorkspaceModel& child = *app->root().childWindows().at(*id);
    WorkspaceFrame* frame = app->scenes().frameOf(child);
    // The child's window has to be the active one, or the item would act for the main window and
    // the test would prove nothing about children.
    QApplication::setActiveWindow(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    app->menus().revalidate();
    QAction* hidden = app->menus().action(Command::showHidden);
    ASSERT_FALSE(hidden->isChecked());
    // Triggering a checkable action flips its mark first and then runs the command.
    hidden->trigger();
    EXPECT_TRUE(app->root().showHidden()) << "every window follows the root";
    EXPECT_TRUE(child.showHidden());

    // The log window in front: no browser workspace, so the toggle springs back.
    app->scenes().open(Scene::log);
    QWidget* log = app->scenes().window(Scene::log);
    QApplication::setActiveWindow(log);
    ASSERT_TRUE(QTest::qWaitForWindowActive(log));
    app->menus().revalidate();
    // As a click that lands before the item is disabled.
    hidden->setEnabled(true);
    hidden->trigger();
    // The trigger flipped the mark to off; with the command refused, the mark has to return to the
    // stored value, which is still on.
    EXPECT_TRUE(hidden->isChecked()) << "shows the stored value again";
    EXPECT_TRUE(app->root().showHidden());
}

TEST_F(MenuCommandsTest, ShowTransfersWithNoWindowOpensMainWithThePopover) {
    WorkspaceFrame* main = startActive();
    main->close();
    // Closing queues the deletion of the window. Once it has run, the scenes no longer know a
    // frame for the root.
    settle();
    ASSERT_EQ(app->scenes().frameOf(app->root()), nullptr);
    // Set explicitly, so that the item reads "Show" and the trigger turns the popover on instead
    // of off.
    app->root().setShowTransfers(false);
    app->menus().revalidate();
    QAction* transfers = app->menus().action(Command::toggleTransfers);
    EXPECT_EQ(transfers->text(), QStringLiteral("Show Transfers"));
    // Offscreen, a popup closes as soon as it shows; that it showed is what counts.
    PopoverShows shows;
    transfers->trigger();
    // Checked with no settle() in between: the window and its popover have to open within the
    // trigger itself.
    EXPECT_NE(app->scenes().frameOf(app->root()), nullptr);
    EXPECT_EQ(shows.count, 1) << "the main window opens with its popover shown";
}

TEST_F(MenuCommandsTest, ANewWindowPastTheSessionLimitOpensNothingAndSaysWhy) {
    startActive();
    // Reserves sessions without opening windows until eight are taken. The assertion also ends the
    // test when a reservation fails early, where the loop would otherwise go on forever.
    while (app->root().reservedSessions() < 8)
        ASSERT_TRUE(app->root().newWorkspace(false));
    const std::size_t frames = app->frames().frames().size();
    // The item is still triggered at the limit, since the refusal comes from the command and must
    // reach the user as an error text instead of a new window.
    app->menus().action(Command::newWindow)->trigger();
    settle();
    EXPECT_EQ(app->frames().frames().size(), frames);
    EXPECT_EQ(app->root().error(), "Close a server session before opening another.");
}

// Every window's keys: none twice among what may fire there, none of the
// desktops' own.
TEST_F(MenuCommandsTest, NoWindowHasAKeyTwiceOrOneTheDesktopTakes) {
    startActive();
    for (Scene scene : {Scene::log, Scene::sites, Scene::edits, Scene::trustedServers})
        app->scenes().open(scene);
    settle();
    const std::set<QKeySequence> desktop{QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L),
                                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D),
                                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T),
                                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Delete),
                                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Left),
                                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Right),
                                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Up),
                                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Down)};

    // Collects the visible windows that carry a menu bar, as popups and other top-level widgets
    // have no commands of their own.
    std::vector<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && qobject_cast<QMenuBar*>(window->findChild<QMenuBar*>()))
            windows.push_back(window);
    // The main window and the four scenes opened above make five. Fewer would mean that a window
    // was left out of the check.
    ASSERT_GE(windows.size(), 5u);
    for (QWidget* window : windows) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Enabled items differ from window to window, and disabled ones are skipped below, so the
        // check needs the state for this window.
        app->menus().revalidate();
        // A set, because an action can be reached both through a menu and as a child of the
        // window; counted twice, it would clash with itself.
        std::set<QAction*> actions;
        // Held in a std::function so that the lambda can call itself for submenus of any depth.
        std::function<void(QMenu&)> walk = [&](QMenu& menu) {
            for (QAction* item : menu.actions()) {
                actions.insert(item);
                if (item->menu())
                    walk(*item->menu());
            }
        };
        for (QAction* top : window->findChild<QMenuBar*>()->actions())
            if (top->menu())
                walk(*top->menu());
        // Adds actions that stand in no menu. Those with a widget context are left out: they fire
        // only while their widget has the focus, and so may share a key with another one.
        for (QAction* own : window->findChildren<QAction*>())
            if (own->shortcutContext() != Qt::WidgetShortcut &&
                own->shortcutContext() != Qt::WidgetWithChildrenShortcut)
                actions.insert(own);
        std::map<QKeySequence, QString> seen;
        for (QAction* item : actions) {
            // The shortcut of a disabled action does not fire, so two actions may have the same
            // key as long as they are not enabled together.
            if (!item->isEnabled())
                continue;
            for (const QKeySequence& key : item->shortcuts()) {
                EXPECT_FALSE(desktop.contains(key)) << key.toString().toStdString();
                // When the key is already there, nothing is inserted and the iterator points at
                // the earlier holder, which the message then names beside the current item.
                auto [at, fresh] = seen.emplace(key, item->iconText());
                EXPECT_TRUE(fresh)
                    << window->windowTitle().toStdString() << ": " << key.toString().toStdString()
                    << " for " << at->second.toStdString() << " and "
                    << item->iconText().toStdString();
            }
        }
    }
    // The bar's own commands, enabled or not, never share a key.
    std::map<QKeySequence, QString> all;
    // Stricter than the check per window: disabled items count here too, so a clash that the
    // present state hides is still found.
    for (QAction* item : app->menus().allActions())
        for (const QKeySequence& key : item->shortcuts())
            EXPECT_TRUE(all.emplace(key, item->iconText()).second) << key.toString().toStdString();
}

} // namespace
} // namespace tervalane::app
