/*
 * Drives the popover's row menus, inline button, drag and drop and header menu against downloads
 * from a live OpenSSH server, then checks the list, the workspace and the store. The fixture signs
 * in and leaves the dispatcher held, so a test first puts its files on the server and plans them,
 * then lets them go with setChangingFiles(false) and pump(). One download at a time at a low rate
 * keeps the first file running while the rows behind it are rearranged. Commands finish after the
 * call that sends them, so checks come after settle() or a timed wait.
 */
#include "testing/PatternedBytes.h"
#include "testing/ServerConnection.h"
#include "ui/transfers/TransferPopover.h"
#include "ui/transfers/TransferQueueControls.h"
#include "ui/transfers/TransferRowDelegate.h"
#include "ui/transfers/TransferRowMenu.h"
#include "ui/transfers/tests/TransferLocale.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/NavigationTesting.h"
#include "workspace/tests/PlannedDownloads.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"

#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

// The popover's row and queue commands on downloads that run against a
// rate-limited OpenSSH, one at a time, on a real workspace database.

// Qt's GUI module and fontconfig keep font caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its C name and ignores leaks whose stack matches one of the
    // patterns, one to a line.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

using Job = DownloadJob::State;
using testing::downloadKey;

// Never destroyed: tearing the application down among the exit handlers
// would meet Qt's own statics already gone.
QApplication& application() {
    // QApplication keeps referring to argc and argv after its constructor returns, so they have to
    // live as long as it does.
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* made = new QApplication(argc, argv);
    return *made;
}

// The item of that title in menu or one of its submenus.
QAction* item(QMenu& menu, const QString& title) {
    // Compares an action's own title before going down into its submenu, so the first match in
    // menu order wins. The title must match exactly, including the single "…" character. No match
    // gives null, which the callers assert on.
    for (QAction* action : menu.actions()) {
        if (action->text() == title)
            return action;
        if (action->menu())
            if (QAction* inner = item(*action->menu(), title))
                return inner;
    }
    return nullptr;
}

class TransferPopoverQueue : public testing::PlannedDownloadTest {
protected:
    TransferPopoverQueue() {
        // Widgets need the application object, so it is made before anything else here.
        application();
        open();
        restore();
        // At 64 KiB/s a file of 1,500,000 bytes takes about 23 seconds, and with one download at a
        // time the files behind it stay queued for that long.
        root->setParallelDownloads(1);
        root->setBandwidthKiB(64);
        EXPECT_FALSE(testing::connectTo(driver, *root, sshd.connection()));
        // Held until the test lets the dispatcher go.
        root->setChangingFiles(true);
    }
    ~TransferPopoverQueue() override {
        // The popover was built on *root, so it goes first. Outstanding store calls are then
        // finished while the workspace and its store still exist.
        popover.reset();
        if (root)
            testing::settleStoreCalls(driver, *root);
    }
    // The file has to be on the server before it is planned. The returned record is a copy from
    // that moment: later states are read through job() or store().
    TransferRecord served(const std::string& name, const std::string& bytes) {
        testing::writeTextFile(sshd.server().rootFile(name), bytes);
        return planned(sshd.connection(), sshd.parent(), name);
    }
    void showPopover() {
        // Sets the workspace's flag as well as showing the widget, so a test can tell from
        // showTransfers() whether a command closed the popover.
        popover = std::make_unique<TransferPopover>(*root);
        root->setShowTransfers(true);
        popover->show();
    }
    const TransferListModel& rows() const { return popover->presenter().list(); }
    std::vector<std::string> names() const {
        std::vector<std::string> shown;
        for (const TransferListEntryPointer& entry : rows().entries())
            shown.push_back(entry->name.toStdString());
        return shown;
    }
    // Compares the complete list, so an extra or missing row fails just as a wrong order does.
    bool shows(const std::vector<std::string>& expected) {
        return driver.runUntil([&] { return names() == expected; }, std::chrono::seconds(10));
    }
    // Expects id to be in the list, since its row number is used as an index straight away.
    TransferRowPresentation presented(const Uuid& id) const {
        return presentRow(*root, *rows().entries()[rows().rowOf(id)]);
    }
    // Triggers the item of the row's Actions menu, made as it opens.
    void choose(const Uuid& id, const QString& title) {
        // A new menu is built for each call, so its items match the row's state at that moment. A
        // failed assertion leaves this helper but not the test that called it.
        QMenu* menu = makeTransferRowMenu(*root, id, popover.get());
        ASSERT_TRUE(menu);
        QAction* action = item(*menu, title);
        ASSERT_TRUE(action) << title.toStdString();
        ASSERT_TRUE(action->isEnabled()) << title.toStdString();
        action->trigger();
        delete menu;
    }
    // The first drain lets the command's own events run, so that its writes are under way before
    // they are waited for. The second delivers what the finished writes posted back.
    void settle() {
        driver.drain();
        driver.finish(root->transferQueue().waitForWrites());
        driver.drain();
    }
    // Counts bytes through the download's worker. Before a worker exists for id the condition is
    // false and the wait goes on, so this can be called right after pump().
    bool untilReceived(const Uuid& id, std::int64_t bytes) {
        return driver.runUntil(
            [&] {
                auto worker = root->workers().find(id);
                return worker != root->workers().end() &&
                       worker->second.token->receivedBytes() >= bytes;
            },
            std::chrono::seconds(30));
    }

    // Menu titles and row summaries are compared with English text.
    testing::EnglishLocale english;
    // A member, so the server is up before the constructor's body signs in to it.
    testing::ServerConnection sshd{testing::Server::openSsh};
    std::unique_ptr<TransferPopover> popover;
};

// Follows one queue order through a priority change, a drag, a restart and a refused move. The big
// file is there to occupy the single slot, so the three small ones stay waiting.
TEST_F(TransferPopoverQueue, PriorityAndDraggingOrderTheWaitingDownloadsAcrossRestarts) {
    const TransferRecord big = served("big.bin", testing::patternedBytes(1'500'000, 3));
    const TransferRecord a = served("a.bin", testing::patternedBytes(20'000, 4));
    const TransferRecord b = served("b.bin", testing::patternedBytes(20'000, 5));
    const TransferRecord c = served("c.bin", testing::patternedBytes(20'000, 6));
    root->setChangingFiles(false);
    root->pump();
    // One received byte proves that big.bin is running, which fixes it at the head of the list
    // before the order is compared.
    ASSERT_TRUE(untilReceived(big.id, 1));
    showPopover();
    ASSERT_TRUE(shows({"big.bin", "a.bin", "b.bin", "c.bin"}));

    // "High" on the newest lists it first among the waiting ones.
    choose(c.id, QStringLiteral("High"));
    settle();
    ASSERT_TRUE(shows({"big.bin", "c.bin", "a.bin", "b.bin"}));
    // High priority is spelled out in the summary, while the untouched row beside it says no more
    // than that it is queued.
    EXPECT_EQ(presented(c.id).summary, "127.0.0.1 · Queued · High priority");
    EXPECT_EQ(presented(a.id).summary, "127.0.0.1 · Queued");
    EXPECT_TRUE(presented(a.id).dragHandle);
    EXPECT_FALSE(presented(big.id).dragHandle) << "running";

    // The last row dragged onto the one above it, as its handle offers it.
    TransferListView& list = popover->list();
    QMimeData dragged;
    // The drag carries the row's queue key as text, not its transfer id.
    dragged.setText(QString::fromStdString(downloadKey(b.id).rawValue()));
    const QPoint onto = list.visualRect(rows().index(rows().rowOf(a.id))).center();
    // An item view gets its drag events through the viewport, with the enter event before the
    // drop. Dropping b.bin on a.bin puts it in front: c, a, b becomes c, b, a.
    QDragEnterEvent enter(onto, Qt::MoveAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &enter);
    QDropEvent drop(onto, Qt::MoveAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &drop);
    ASSERT_TRUE(drop.isAccepted());
    settle();
    ASSERT_TRUE(shows({"big.bin", "c.bin", "b.bin", "a.bin"}));

    // Stopped for the next run, which finds the order in the database.
    ASSERT_TRUE(togglePauseIfEnabled(*root));
    // Waits for the pause and for the rest of the workspace to come to rest, because the workspace
    // is about to be replaced.
    ASSERT_TRUE(driver.runUntil(
        [&] { return testing::ended(*root, big.id, Job::paused) && root->quiescent(); },
        std::chrono::seconds(30)));
    settle();
    // Same order as in the destructor: the popover goes before the workspace it was built on.
    popover.reset();
    testing::settleStoreCalls(driver, *root);
    reopen();
    restore();
    showPopover();
    ASSERT_TRUE(driver.runUntil([&] { return rows().rowCount() == 4; }));
    std::vector<std::string> waiting = names();
    // The place of the interrupted big.bin is left open; what has to survive the restart is the
    // order of the three waiting files.
    std::erase(waiting, "big.bin");
    EXPECT_EQ(waiting, (std::vector<std::string>{"c.bin", "b.bin", "a.bin"}));

    // A priority written behind the popover's back: the next move is refused.
    const TransferQueueID aKey = downloadKey(a.id);
    // Passing the entry's current revision lets this write through. The workspace has not heard of
    // it, so the Move Later below starts from an outdated order.
    store().setQueuePriority(aKey, TransferQueuePriority::low, store().queueEntry(aKey)->revision);
    // Makes sure the popover is open beforehand, so that finding it closed at the end can be put
    // down to the refused move.
    ASSERT_TRUE(root->showTransfers());
    choose(b.id, QStringLiteral("Move Later"));
    settle();
    EXPECT_EQ(root->error(),
              std::optional<std::string>(
                  "The transfer queue changed. Review its current order and try again."));
    EXPECT_FALSE(root->showTransfers());
}

// Takes one download through pause, resume and completion, then cancels two that never started and
// clears all three.
TEST_F(TransferPopoverQueue, RowAndQueueCommandsPauseResumeCancelAndClear) {
    const std::string bytes = testing::patternedBytes(300'000, 7);
    const TransferRecord big = served("big.bin", bytes);
    root->setChangingFiles(false);
    root->pump();
    // 60,000 bytes take about a second at the limited rate and the other 240,000 nearly four more,
    // so the pause lands in the middle of the file.
    ASSERT_TRUE(untilReceived(big.id, 60'000));
    showPopover();

    choose(big.id, QStringLiteral("Pause Download"));
    ASSERT_TRUE(driver.runUntil([&] { return testing::ended(*root, big.id, Job::paused); },
                                std::chrono::seconds(30)));
    // Read back from the store, because big is still the record as it was planned, before the run.
    const TransferRecord paused = *store().savedTransfer(big.id);
    EXPECT_GT(std::filesystem::file_size(downloads() + "/" + paused.stageName()), 0u)
        << "the partial stays";

    // The inline button, clicked where the row draws it.
    TransferListView& list = popover->list();
    ASSERT_TRUE(driver.runUntil(
        [&] {
            const int row = rows().rowOf(big.id);
            const TransferRowPresentation shown = presented(big.id);
            return row >= 0 && rows().entries()[row]->state == "Paused" && shown.actions &&
                   shown.actions->inlineButton && shown.actions->inlineButton->title == "Resume";
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(presented(big.id).summary, "127.0.0.1 · Paused");
    // partRect works from the row's rectangle in viewport coordinates, so the centre of its result
    // can be clicked on the viewport directly.
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.rect = list.visualRect(rows().index(rows().rowOf(big.id)));
    const QRect button = list.rowDelegate().partRect(option, presented(big.id),
                                                     TransferRowDelegate::Part::inlineButton);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, button.center());
    ASSERT_TRUE(driver.runUntil([&] { return testing::ended(*root, big.id, Job::completed); },
                                std::chrono::seconds(60)));
    // Comparing the full content shows that the resumed part joins the partial with no bytes lost
    // or repeated.
    EXPECT_EQ(downloaded(big), bytes);

    // Two more wait; the header's menu cancels them.
    root->setChangingFiles(true);
    // With five and six bytes these would be finished at once if the dispatcher were not held.
    const TransferRecord first = served("first.bin", "first");
    const TransferRecord second = served("second.bin", "second");
    // The menu is not opened here, so its signal is emitted by hand to run what is connected to it
    // before the item is looked up.
    popover->queueMenu().aboutToShow();
    QAction* cancel = item(popover->queueMenu(), QStringLiteral("Cancel Queued Downloads"));
    ASSERT_TRUE(cancel && cancel->isEnabled());
    cancel->trigger();
    // The state alone is not enough: the rows must also have finished saving before the dispatcher
    // is released and the list is cleared.
    ASSERT_TRUE(driver.runUntil(
        [&] {
            return job(first.id)->state == Job::cancelled &&
                   job(second.id)->state == Job::cancelled && !root->savingQueueRow(first.id) &&
                   !root->savingQueueRow(second.id);
        },
        std::chrono::seconds(10)));
    root->setChangingFiles(false);
    settle();
    EXPECT_TRUE(root->showTransfers()) << "the popover stays";

    QAction* clear = item(popover->queueMenu(), QStringLiteral("Clear Finished"));
    ASSERT_TRUE(clear);
    clear->trigger();
    ASSERT_TRUE(driver.runUntil([&] { return root->jobs().empty() && root->quiescent(); },
                                std::chrono::seconds(10)));
    // Clearing has to reach the store too, both the saved transfer and its queue entry.
    for (const TransferRecord& gone : {big, first, second}) {
        EXPECT_FALSE(store().savedTransfer(gone.id)) << gone.file.name();
        EXPECT_FALSE(store().queueEntry(downloadKey(gone.id))) << gone.file.name();
    }
}

TEST_F(TransferPopoverQueue, ShowErrorPutsTheServersReplyInTheAlert) {
    const TransferRecord gone = served("gone.bin", "soon gone");
    // Removed after planning, so the record is complete and the download fails on the server's
    // answer.
    std::filesystem::remove(sshd.server().rootFile("gone.bin"));
    root->setChangingFiles(false);
    root->pump();
    ASSERT_TRUE(driver.runUntil([&] { return testing::ended(*root, gone.id, Job::failed); },
                                std::chrono::seconds(30)));
    showPopover();
    // Taken from the job instead of being written out, so the test does not depend on the wording
    // of the reply.
    const std::string detail = job(gone.id)->record.detail;
    ASSERT_FALSE(detail.empty());
    choose(gone.id, QStringLiteral("Show Error…"));
    EXPECT_FALSE(root->showTransfers());
    EXPECT_EQ(root->error(),
              std::optional<std::string>("Download: gone.bin\nServer: 127.0.0.1\n\n" + detail));
}

TEST_F(TransferPopoverQueue, CancelPreparationStopsThePreparationOfItsNotice) {
    // A folder each: the planner hands its records on before it enters a
    // folder, so the first row comes while the others are still planned.
    for (const char* name : {"one", "two", "three"}) {
        std::filesystem::create_directory(sshd.server().rootFile(name));
        testing::writeTextFile(sshd.server().rootFile(std::string(name) + "/file.txt"), name);
    }
    // Listed again with the folders there.
    root->setChangingFiles(false);
    ASSERT_FALSE(testing::connectTo(driver, *root, sshd.connection()));
    testing::TestWindow window;
    root->setWorkspaceWindow(&window);
    // With the queue paused the first planned file stays a waiting row, and the preparation is
    // what is left running.
    root->setQueuePaused(true);
    const std::string local = downloads();
    ASSERT_EQ(testing::LocalChoice(*root, local).outcome(driver), "success");
    PromisedSelection chosen{root->remotePath(), {}, *root->connection()};
    // The listing has rows for "." and ".." as well; choosing them would add the folder itself and
    // its parent to the drag.
    for (const FileRow& row : root->remoteRows())
        if (row.name() != "." && row.name() != "..")
            chosen.entries.push_back(*row.remoteEntry);
    ASSERT_TRUE(root->receiveRemoteDrag(chosen, local));
    ASSERT_EQ(root->downloadPreparationNotices().size(), 1u);
    const Uuid notice = root->downloadPreparationNotices().front().id;

    // Chosen from the notice's menu once the first file has its row.
    bool chosenOnce = false;
    // The signal arrives while planning is still going on, which is the moment the cancel needs.
    // The flag limits it to one command, since the signal can come again for later changes.
    auto stop = QObject::connect(root.get(), &WorkspaceModel::jobsChanged, [&] {
        if (!root->jobs().empty() && !chosenOnce) {
            chosenOnce = true;
            EXPECT_TRUE(performRowAction(*root, notice, RowCommand::cancelPreparation));
        }
    });
    ASSERT_TRUE(driver.runUntil([&] { return !root->preparingTransfers(); }));
    // The lambda refers to local variables, so it is disconnected before they go out of scope.
    QObject::disconnect(stop);
    ASSERT_TRUE(chosenOnce);
    EXPECT_EQ(root->downloadPreparationNotices().front().state, "Cancelled");
    // One file in each folder would give as many jobs as chosen entries if planning ran to its
    // end; fewer means it stopped on the way.
    EXPECT_LT(root->jobs().size(), chosen.entries.size());
    EXPECT_FALSE(performRowAction(*root, notice, RowCommand::cancelPreparation)) << "ended";
    // The window is a local of this test and the workspace outlives it, so the pointer is taken
    // back.
    root->setWorkspaceWindow(nullptr);
}

} // namespace
} // namespace tervalane
