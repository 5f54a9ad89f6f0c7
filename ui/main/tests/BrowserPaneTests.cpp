/*
 * Checks what the two browser panes show around their tables: overlays, path line, footer, badge
 * and busy indicator, along with folder drops on the empty local pane. Tests without a server set
 * the model's state or the commands' flags and read the widgets back; ConnectedPane starts a real
 * SFTP server and waits for its listings. Accepted drops are handled on a later turn of the event
 * loop, so those tests first check that nothing has happened yet and then wait.
 */
#include "testing/ChildProcess.h"
#include "testing/ServerConnection.h"
#include "ui/browser/BrowserTable.h"
#include "ui/browser/FileTable.h"
#include "ui/main/BrowserPane.h"
#include "ui/main/BrowserPathControl.h"
#include "ui/main/MainStatusBar.h"
#include "ui/main/UnavailableContentView.h"
#include "ui/main/tests/MainWindowTesting.h"
#include "workspace/tests/FileRowTesting.h"

#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>

namespace tervalane::testing {
namespace {

class BrowserPanes : public MainWindowTest {
protected:
    BrowserPane& local() { return window->pane(Pane::local); }
    BrowserPane& remote() { return window->pane(Pane::remote); }

    static QString overlayTitle(BrowserPane& pane) {
        // The cast yields null both when no overlay is shown and when it is of another type;
        // either way the title is empty, so a comparison fails without a crash.
        auto* view = qobject_cast<UnavailableContentView*>(pane.shownOverlay());
        return view ? view->titleLabel()->text() : QString();
    }
    // Whether clicks on the overlay reach the table under it.
    static bool clicksPassThrough(BrowserPane& pane) { return !pane.overlayTakesClicks(); }

    // The list is given as raw bytes, so a test decides the number of entries and the line endings
    // itself.
    std::unique_ptr<QMimeData> uris(const QByteArray& list) {
        auto data = std::make_unique<QMimeData>();
        data->setData("text/uri-list", list);
        return data;
    }
};

TEST_F(BrowserPanes, WithoutAFolderOrAServerEachPaneSaysWhatIsMissing) {
    showWindow();
    EXPECT_EQ(overlayTitle(local()), "No Local Folder");
    EXPECT_FALSE(clicksPassThrough(local()));
    // The placeholder and the path control take turns: without a folder the first is visible and
    // the second hidden.
    EXPECT_TRUE(local().pathPlaceholder().isVisible());
    EXPECT_EQ(local().pathPlaceholder().text(), "Choose a local folder");
    EXPECT_FALSE(local().pathControl()->isVisible());

    EXPECT_EQ(overlayTitle(remote()), "Not Connected");
    EXPECT_FALSE(remote().badgeShown());
    EXPECT_EQ(remote().pathPlaceholder().text(), "/");
    EXPECT_FALSE(remote().busyIndicator().isVisible());
    EXPECT_EQ(remote().footer().text(), "0 items");
    remote().copyPath();
    EXPECT_EQ(QApplication::clipboard()->text(), "/") << "the server root";

    // "Connect…" is the toolbar's Connect.
    auto* view = qobject_cast<UnavailableContentView*>(remote().shownOverlay());
    view->button()->click();
    EXPECT_TRUE(workspace->showConnect());

    // The button pointer is kept across the update, so the test also requires that the same button
    // is enabled in place and not replaced.
    auto* choose = qobject_cast<UnavailableContentView*>(local().shownOverlay())->button();
    EXPECT_FALSE(choose->isEnabled());
    commands.chooseLocal = true;
    window->update();
    EXPECT_TRUE(choose->isEnabled());
    choose->click();
    EXPECT_EQ(commands.calls.back(), "chooseLocalFolder");
}

TEST_F(BrowserPanes, TheFooterCountsRowsAndTheSelection) {
    showWindow();
    // No explicit update follows: the footer has to follow the model's changes by itself.
    workspace->setRemoteRows({serverRow("a"), serverRow("b")});
    EXPECT_EQ(remote().shownOverlay(), nullptr) << "rows show";
    EXPECT_EQ(remote().footer().text(), "2 items");
    // A newly built row serves here because its id matches that of the row already in the table.
    workspace->setRemoteSelection({serverRow("a").id()});
    EXPECT_EQ(remote().footer().text(), "2 items, 1 selected");
    workspace->setShowItemCount(false);
    EXPECT_FALSE(remote().footer().isVisible());
}

TEST_F(BrowserPanes, OneFolderDroppedOnTheEmptyLocalPaneOpensOnALaterTurn) {
    const std::string dropped = folder.file("dropped");
    std::filesystem::create_directories(dropped);
    const QByteArray one = QUrl::fromLocalFile(QString::fromStdString(dropped)).toEncoded();

    // The folder itself is valid; the refusal comes from the flag that is still off. The next drop
    // has the flag on but two entries, and naming the same folder twice does not make them one.
    EXPECT_FALSE(local().receiveLocalFolderDrop(*uris(one))) << "no folder may be chosen now";
    commands.chooseLocal = true;
    EXPECT_FALSE(local().receiveLocalFolderDrop(*uris(one + "\r\n" + one + "\r\n")));

    ASSERT_TRUE(local().receiveLocalFolderDrop(*uris(one + "\r\n")));
    // True only means the drop was taken. The command must not run until the event loop turns.
    EXPECT_TRUE(commands.calls.empty()) << "not in the drop's own turn";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commands.calls.empty(); }));
    EXPECT_EQ(commands.calls, std::vector<std::string>{"receiveDrop " + dropped});

    // Something that is not a file: taken, then reported.
    ASSERT_TRUE(local().receiveLocalFolderDrop(*uris("https://example.net/folder\r\n")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->error().has_value(); }));
    EXPECT_EQ(*workspace->error(),
              "Couldn’t Open Dropped Folder\n\nThe file manager did not provide a usable folder "
              "location. Drop a folder from the file manager again, or click Choose Folder to "
              "select it.");

    // The pane stopped wanting a folder before the later turn.
    commands.calls.clear();
    ASSERT_TRUE(local().receiveLocalFolderDrop(*uris(one)));
    // The flag goes off after the drop was taken but before it is handled, so the pane has to ask
    // again on the later turn.
    commands.chooseLocal = false;
    // A call that must not come cannot be waited for, so the test gives it a fixed 50 ms to show
    // up.
    QTest::qWait(50);
    EXPECT_TRUE(commands.calls.empty());
}

TEST_F(BrowserPanes, TheLocalDropTargetsTakeAFolderOnlyAsACopy) {
    commands.chooseLocal = true;
    showWindow();
    // The count at the end must cover the drops alone, not calls made while the window was shown.
    commands.calls.clear();
    const std::string dropped = folder.file("dropped");
    std::filesystem::create_directories(dropped);
    // The drop targets are containers, reached through the parents of the visible widgets; a
    // change in that nesting has to be followed here.
    QWidget* placeholderTarget = local().pathPlaceholder().parentWidget();
    QWidget* overlayTarget = local().shownOverlay()->parentWidget()->parentWidget();
    for (QWidget* target : {placeholderTarget, overlayTarget}) {
        // Two targets with two sets of actions make four drops. The two that offer only a move are
        // refused, which leaves the two calls awaited below.
        for (const Qt::DropActions actions :
             {Qt::DropActions(Qt::MoveAction), Qt::DropActions(Qt::CopyAction | Qt::MoveAction)}) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
            QDropEvent drop(QPointF(2, 2), actions, &data, Qt::LeftButton, Qt::NoModifier);
            // event() is protected in QWidget but public in QObject, so the cast permits the call,
            // and virtual dispatch still reaches the target's own handler.
            static_cast<QObject&>(*target).event(&drop);
            const bool copy = actions.testFlag(Qt::CopyAction);
            EXPECT_EQ(drop.isAccepted(), copy);
            if (copy) {
                // A source told that its data was moved may delete the original, so the answer
                // must be a copy even where a move was offered too.
                EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
            }
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands.calls.size() == 2; }));
    EXPECT_EQ(commands.calls.front(), "receiveDrop " + dropped);
}

// The remote pane on a real server.
class ConnectedPane : public BrowserPanes {
protected:
    ConnectedPane() {
        // The server member is already running when this body starts, since members are
        // initialised first. Both folders exist before any test connects.
        std::filesystem::create_directories(server.server().rootFile("empty"));
        std::filesystem::create_directories(server.server().rootFile("full"));
        writeTextFile(server.server().rootFile("full/notes.txt"), "notes");
    }

    void connectTo(const std::string& folder) {
        bool done = false;
        std::exception_ptr failure;
        workspace->connect(server.connection(), server.parent().appending(folder),
                           [&](std::exception_ptr error) {
                               done = true;
                               failure = error;
                           });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        ASSERT_EQ(failure, nullptr);
        // The connection's callback alone is not enough: the pane may still be busy loading, and
        // the tests need its rows or overlay settled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->remoteBusy(); }, 30000));
    }

    ServerConnection server{Server::openSsh};
};

TEST_F(ConnectedPane, ShowsTheServerItsProtocolAndItsFolder) {
    showWindow();
    connectTo("empty");
    EXPECT_EQ(window->windowTitle().toStdString(), server.connection().host());
    EXPECT_EQ(window->workspaceStatusBar().dot().property("symbol").toString(), "circle.fill");
    EXPECT_EQ(window->workspaceStatusBar().summary().text(), "Connected · SFTP");
    ASSERT_TRUE(remote().badgeShown());
    EXPECT_EQ(remote().badge().text(), "SFTP");
    EXPECT_EQ(remote().badge().property("symbol").toString(), "lock");

    std::vector<std::string> shown;
    for (QToolButton* item : remote().pathControl()->items())
        shown.push_back(item->text().toStdString());
    // The path control shows the root as its own item and then one per component, so /srv/empty
    // would read "/", "srv", "empty".
    std::vector<std::string> expected{"/"};
    const RemotePath shownFolder = server.parent().appending("empty");
    for (const std::string& component : shownFolder.components())
        expected.push_back(component);
    EXPECT_EQ(shown, expected);

    EXPECT_EQ(overlayTitle(remote()), "No Items");
    // This overlay has nothing to click, so the table below stays reachable, unlike the one that
    // offers to choose a folder.
    EXPECT_TRUE(clicksPassThrough(remote()));

    remote().copyPath();
    // Each component gets a leading slash, so the copied path is absolute and has no slash at its
    // end.
    std::string path;
    for (const std::string& component : shownFolder.components())
        path += "/" + component;
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), path);
}

TEST_F(ConnectedPane, AFilterWithoutMatchesSaysSoAndABusyPaneShowsNoOverlay) {
    showWindow();
    connectTo("full");
    EXPECT_EQ(remote().shownOverlay(), nullptr);
    workspace->setFocusedPane(Pane::remote);
    workspace->setFilter("zzz");
    // The filter takes effect with a delay, so the overlay is read only once the pane reports an
    // active filter.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->activeFilter(Pane::remote).empty(); }));
    EXPECT_EQ(overlayTitle(remote()), "No Results");
    EXPECT_TRUE(clicksPassThrough(remote()));

    workspace->refresh(Pane::remote);
    // The pane must be busy as soon as refresh() returns. The checks that follow run before the
    // event loop turns again, so the listing cannot finish in between.
    ASSERT_TRUE(workspace->remoteBusy());
    EXPECT_TRUE(remote().busyIndicator().isVisible());
    EXPECT_EQ(remote().busyIndicator().accessibleName(), "Loading directory");
    EXPECT_FALSE(remote().pathControl()->isEnabled());
    EXPECT_EQ(remote().shownOverlay(), nullptr);
    EXPECT_EQ(window->workspaceStatusBar().summary().text(), "Contacting server…");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace->remoteBusy(); }, 30000));
    EXPECT_TRUE(remote().pathControl()->isEnabled());
}

} // namespace
} // namespace tervalane::testing
