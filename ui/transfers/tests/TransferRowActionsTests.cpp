/*
 * Checks which controls a transfer row and the queue header offer, and that commands are tested
 * again when they are carried out. Rows are built by hand in the wanted state and passed to
 * actionsFor, while header cases load jobs and uploads into the workspace and ask queueControls.
 * The answers also depend on the workspace: the server it is signed in to, a paused queue and the
 * network. The dispatcher stays held after sign-in, so queued rows keep the state they were given.
 */
#include "testing/ServerConnection.h"
#include "ui/transfers/TransferQueueControls.h"
#include "ui/transfers/TransferRowActions.h"
#include "ui/transfers/tests/TransferWorkspaceTesting.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/MonitoringTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Which controls each kind of row offers in each state, on a workspace
// signed in to OpenSSH: the inline button, the Actions menu's items in
// order and which of them may be used.

namespace tervalane {
namespace {

using testing::download;
using testing::finderDownload;
using testing::notice;
using testing::uploadRow;
using Job = DownloadJob::State;
using Finder = FinderDownload::State;

// The menu's lines: titles, "—" for a divider, a note as "(text)", an item
// that may not be used now followed by " [off]".
std::vector<std::string> menuLines(const RowActions& actions) {
    // Flattens the entries to text so that one comparison covers titles, order, dividers and
    // disabled items. A picker is written like an ordinary item.
    std::vector<std::string> lines;
    for (const RowMenuEntry& entry : actions.entries) {
        const std::string title = entry.item.title.toStdString();
        switch (entry.kind) {
        case RowMenuEntry::Kind::divider:
            lines.push_back("—");
            break;
        case RowMenuEntry::Kind::note:
            lines.push_back("(" + title + ")");
            break;
        case RowMenuEntry::Kind::picker:
        case RowMenuEntry::Kind::item:
            lines.push_back(title + (entry.item.enabled ? "" : " [off]"));
            break;
        }
    }
    return lines;
}

// A title, else the symbol in brackets; empty without an inline button.
std::string inlineLabel(const RowActions& actions) {
    // The brackets keep a symbol from being mistaken for a title: a button with no title and the
    // symbol magnifyingglass gives "[magnifyingglass]".
    if (!actions.inlineButton)
        return "";
    const RowActionItem& button = *actions.inlineButton;
    return button.title.isEmpty() ? "[" + button.symbol.toStdString() + "]"
                                  : button.title.toStdString();
}

// Adds a signed-in server and a network state that the test can switch to the workspace fixture.
class TransferRowActions : public testing::TransferWorkspaceTest {
protected:
    TransferRowActions() {
        // The hold is lifted for the sign-in and set again afterwards, so the rows a test adds are
        // not started.
        root->setChangingFiles(false);
        EXPECT_FALSE(testing::connectTo(driver, *root, sshd.connection()));
        root->setChangingFiles(true);
        // From here on the workspace takes its network state from these sources, which is what
        // offline() switches.
        sources.watch(*root);
    }
    // The recent connection the sign-in saves is written before the store goes.
    ~TransferRowActions() override { testing::settleStoreCalls(driver, *root); }
    // A download of the signed-in server.
    DownloadJob served(Job state, bool stage = false) {
        // Uses the signed-in server's endpoint, because a row of another server has its retry
        // disabled. With stage set the row counts as having a partial, which turns Retry into
        // Resume and adds Discard Partial Download….
        DownloadJob made = download(state, 1000, 0, 0, "report.pdf");
        made.record.endpoint = TransferRecord::Endpoint(sshd.connection());
        if (stage)
            made.record.stage.emplace();
        return made;
    }
    // report() is told whether the network is there, hence the negation. The workspace hears of it
    // through the event loop, so the helper waits until online() agrees.
    void offline(bool off) {
        sources.path.report(!off);
        ASSERT_TRUE(driver.runUntil([&] { return root->online() == !off; }));
    }

    testing::ServerConnection sshd{testing::Server::openSsh};
    testing::InjectedSources sources{folder.file("")};
};

// Goes through a table of rows and compares the inline button, the menu and the accessible names
// with the expected texts.
TEST_F(TransferRowActions, FollowTheRowsKindStateAndQueue) {
    enum class Queue { running, paused, offline };
    // The row is a function, so it is built when its case runs. An empty inlineLabel means no
    // inline button, an empty menu means no Actions menu, and an empty inlineAccessible leaves
    // that name unchecked.
    struct Case {
        const char* name;
        std::function<TransferRow()> row;
        Queue queue;
        // False: the row offers no control at all.
        bool any;
        std::string inlineLabel;
        std::vector<std::string> menu;
        std::string inlineAccessible = "";
    };
    const std::string error = "Show Error…";
    // For a paused download the inline button depends on three things. With a partial it is
    // Resume, without one Retry, and with the queue paused or the network gone there is none,
    // although the menu keeps both of its items enabled. A cancelled download with a partial has
    // the same menu but no inline button. Completed downloads, uploads and preparations offer
    // nothing, except a file-manager download with a known destination.
    const Case cases[] = {
        {"completed download",
         [&] { return TransferRow(served(Job::completed)); },
         Queue::running,
         false,
         "",
         {}},
        {"name conflict to review",
         [&] {
             // A conflict still to be decided has Review… as its one control: no menu, and so no
             // Show Error… either.
             DownloadJob made = served(Job::failed);
             made.record.nameConflict = true;
             return TransferRow(made);
         },
         Queue::running,
         true,
         "Review…",
         {},
         "Review filename conflict for report.pdf"},
        {"name conflict whose commit is pending",
         [&] {
             // With a commit pending the same conflict is no longer offered for review; the row
             // behaves like an ordinary failed download.
             DownloadJob made = served(Job::failed, true);
             made.record.nameConflict = true;
             made.record.commitPending = true;
             return TransferRow(made);
         },
         Queue::running,
         true,
         "Retry",
         {error, "—", "Retry Download"},
         "Retry download of report.pdf"},
        {"paused with a partial",
         [&] { return TransferRow(served(Job::paused, true)); },
         Queue::running,
         true,
         "Resume",
         {"Retry Download", "Discard Partial Download…"},
         "Resume download of report.pdf"},
        {"paused without a partial",
         [&] { return TransferRow(served(Job::paused)); },
         Queue::running,
         true,
         "Retry",
         {"Retry Download"}},
        {"paused, queue paused",
         [&] { return TransferRow(served(Job::paused, true)); },
         Queue::paused,
         true,
         "",
         {"Retry Download", "Discard Partial Download…"}},
        {"paused, offline",
         [&] { return TransferRow(served(Job::paused, true)); },
         Queue::offline,
         true,
         "",
         {"Retry Download", "Discard Partial Download…"}},
        {"cancelled with a partial",
         [&] { return TransferRow(served(Job::cancelled, true)); },
         Queue::running,
         true,
         "",
         {"Retry Download", "Discard Partial Download…"}},
        {"failed on another server",
         [&] {
             // Signed in to a different server, the row keeps its error and shows Retry Download
             // disabled instead of leaving it out. The inline button goes.
             DownloadJob made = served(Job::failed);
             made.record.endpoint = TransferRecord::Endpoint(testing::ftpConnection());
             return TransferRow(made);
         },
         Queue::running,
         true,
         "",
         {error, "—", "Retry Download [off]"}},
        {"failed without detail",
         [&] {
             // download() gives a failed row a detail, so it has to be emptied here. Show Error…
             // then disappears together with its divider.
             DownloadJob made = served(Job::failed);
             made.record.detail.clear();
             return TransferRow(made);
         },
         Queue::running,
         true,
         "Retry",
         {"Retry Download"}},
        {"queued download",
         [&] { return TransferRow(served(Job::queued)); },
         Queue::running,
         true,
         "",
         {"Pause Download", "Cancel Download"}},
        {"running download",
         [&] { return TransferRow(served(Job::running, true)); },
         Queue::running,
         true,
         "",
         {"Pause Download", "Cancel Download"}},
        {"file-manager download running",
         [&] { return TransferRow(finderDownload(Finder::running, 10)); },
         Queue::running,
         true,
         "",
         {"Cancel Download"}},
        {"file-manager download failed",
         [&] {
             // This kind of download cannot be started again from the list, so a note takes the
             // place of a retry item.
             FinderDownload made = finderDownload(Finder::failed, 10);
             made.detail = "Permission denied.";
             return TransferRow(made);
         },
         Queue::running,
         true,
         "",
         {error, "—", "(Drag the item to the file manager again to retry.)", "—",
          "Remove from List"}},
        {"file-manager download completed",
         [&] {
             // The destination is what makes the button possible, and its last part appears in the
             // accessible name. The same state without one, in the next case, offers nothing.
             FinderDownload made = finderDownload(Finder::completed, 10);
             made.destination = folder.file("dragged.iso");
             return TransferRow(made);
         },
         Queue::running,
         true,
         "[magnifyingglass]",
         {},
         "Show dragged.iso in the file manager"},
        {"file-manager download completed elsewhere",
         [&] { return TransferRow(finderDownload(Finder::completed, 10)); },
         Queue::running,
         false,
         "",
         {}},
        {"queued upload with a plan",
         [&] {
             // The plan is set by hand. The cancelled upload and the one needing review below are
             // given none, and their Resume Upload… is disabled.
             UploadBatch made = uploadRow("Queued");
             made.plan.emplace();
             return TransferRow(made);
         },
         Queue::running,
         true,
         "",
         {"Cancel Upload"}},
        {"cancelled upload",
         [&] { return TransferRow(uploadRow("Cancelled")); },
         Queue::running,
         true,
         "",
         {"Resume Upload… [off]"}},
        {"upload needing review",
         [&] { return TransferRow(uploadRow("Needs Review")); },
         Queue::paused,
         true,
         "",
         {error, "—", "Resume Upload… [off]"}},
        {"completed upload",
         [&] { return TransferRow(uploadRow("Completed")); },
         Queue::running,
         false,
         "",
         {}},
        {"preparing",
         [&] { return TransferRow(notice("Preparing")); },
         Queue::running,
         true,
         "",
         {"Cancel Preparation"}},
        {"preparation needing review",
         [&] { return TransferRow(notice("Needs Review")); },
         Queue::running,
         true,
         "",
         {error, "—", "Remove from List"}},
        {"preparation completed",
         [&] { return TransferRow(notice("Completed")); },
         Queue::running,
         false,
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Queue and network are set anew for each case, so nothing carries over from the one
        // before.
        root->setQueuePaused(c.queue == Queue::paused);
        offline(c.queue == Queue::offline);
        const std::optional<RowActions> actions = actionsFor(*root, c.row());
        // Stops the test on a mismatch, because the lines below read through the optional.
        ASSERT_EQ(actions.has_value(), c.any);
        if (!actions)
            continue;
        EXPECT_EQ(inlineLabel(*actions), c.inlineLabel);
        // A case that gives this name must also expect an inline button, since the button is read
        // without a further check.
        if (!c.inlineAccessible.empty()) {
            EXPECT_EQ(actions->inlineButton->accessibleName.toStdString(), c.inlineAccessible);
        }
        // The flag and the entries have to agree: a row without a menu must not carry entries
        // either.
        EXPECT_EQ(actions->menu, !c.menu.empty());
        EXPECT_EQ(menuLines(*actions), c.menu);
        if (actions->menu) {
            // The row is built a second time, which does no harm because its name is the same.
            EXPECT_EQ(actions->menuAccessibleName.toStdString(), "Actions for " + c.row().name());
        }
    }
    // Puts the workspace back to running and online, whatever the last case asked for.
    root->setQueuePaused(false);
    offline(false);
}

// performRowAction looks the row up by its id and returns false when the row is gone, does not
// offer the command or offers it disabled. A menu left open while its row changes therefore cannot
// carry out an outdated command.
TEST_F(TransferRowActions, AreCheckedAgainWhenTheyFire) {
    DownloadJob failed = served(Job::failed);
    // The tags are there to show that the detail reaches the alert unchanged, neither escaped nor
    // stripped.
    failed.record.detail = "The server refused the download: <b>550</b> denied.";
    DownloadJob conflict = served(Job::failed);
    conflict.record.nameConflict = true;
    append(failed);
    append(conflict);

    // The error goes to the window's alert and the popover closes.
    root->setShowTransfers(true);
    // The result says that the command was accepted; its effect is read from the workspace.
    EXPECT_TRUE(performRowAction(*root, failed.id(), RowCommand::showError));
    EXPECT_FALSE(root->showTransfers());
    EXPECT_EQ(*root->error(), "Download: report.pdf\nServer: 127.0.0.1\n\nThe server refused the "
                              "download: <b>550</b> denied.");
    // Clears the alert so that it does not linger into the review step.
    root->setError(std::nullopt);

    root->setShowTransfers(true);
    EXPECT_TRUE(performRowAction(*root, conflict.id(), RowCommand::review));
    EXPECT_FALSE(root->showTransfers());
    // Review does nothing to the download itself: it hands the row to the workspace as
    // conflictJob, from which the window can ask the user.
    ASSERT_TRUE(root->conflictJob());
    EXPECT_EQ(root->conflictJob()->id(), conflict.id());
    root->setConflictJob(std::nullopt);

    // Offered no longer: a row gone, a command the row does not offer, a
    // command the row offers disabled.
    EXPECT_FALSE(performRowAction(*root, Uuid::random(), RowCommand::showError));
    // The row exists and has failed, but a conflict waiting for review has no Show Error… among
    // its controls.
    EXPECT_FALSE(performRowAction(*root, conflict.id(), RowCommand::showError));
    // Moves the failed row to another server, the same change that turns its item into "Retry
    // Download [off]" in the table above.
    changeJob(failed.id(), [&](DownloadJob& row) {
        row.record.endpoint = TransferRecord::Endpoint(testing::ftpConnection());
    });
    EXPECT_FALSE(performRowAction(*root, failed.id(), RowCommand::retryDownload));
    // A refused retry must leave the row as it was, not put it back in the queue.
    EXPECT_EQ(job(failed.id())->state, Job::failed);
}

// Arranges the workspace for each case and compares the header's pause button and its menu, then
// looks at the same button with the queue paused.
TEST_F(TransferRowActions, TheHeaderFollowsTheQueue) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool pauseEnabled;
        // The menu's items, "[off]" after those that may not be used.
        std::vector<std::string> items;
    };
    // Replaces downloads and uploads together, so no row of an earlier case is left over.
    const auto only = [&](std::vector<DownloadJob> jobs) {
        root->setJobs(std::move(jobs));
        root->setUploads({});
    };
    // Pause is enabled when something is queued, running or being prepared; a lone paused download
    // does not count. Each cancel item needs a row of its own kind and state, and Resume or Retry
    // This Site needs one that can go on. Clear Finished stays enabled even with nothing in the
    // list.
    const Case cases[] = {
        {"nothing at all",
         [&] { only({}); },
         false,
         {"Resume or Retry This Site [off]", "Cancel Active Downloads [off]",
          "Cancel Active Uploads [off]", "Cancel Queued Downloads [off]",
          "Cancel Queued Uploads [off]", "Clear Finished"}},
        {"a queued download",
         [&] { only({served(Job::queued)}); },
         true,
         {"Resume or Retry This Site [off]", "Cancel Active Downloads [off]",
          "Cancel Active Uploads [off]", "Cancel Queued Downloads", "Cancel Queued Uploads [off]",
          "Clear Finished"}},
        {"a running download",
         [&] { only({served(Job::running)}); },
         true,
         {"Resume or Retry This Site [off]", "Cancel Active Downloads",
          "Cancel Active Uploads [off]", "Cancel Queued Downloads [off]",
          "Cancel Queued Uploads [off]", "Clear Finished"}},
        // The queue's cancel takes paused rows too.
        {"a paused download of this server",
         [&] { only({served(Job::paused)}); },
         false,
         {"Resume or Retry This Site", "Cancel Active Downloads [off]",
          "Cancel Active Uploads [off]", "Cancel Queued Downloads", "Cancel Queued Uploads [off]",
          "Clear Finished"}},
        {"a queued upload",
         [&] {
             // The lists are emptied first, because only() also clears the uploads and would
             // remove this one if it came second.
             only({});
             root->setUploads({uploadRow("Queued")});
         },
         true,
         {"Resume or Retry This Site [off]", "Cancel Active Downloads [off]",
          "Cancel Active Uploads [off]", "Cancel Queued Downloads [off]",
          "Cancel Queued Uploads", "Clear Finished"}},
        {"preparing",
         [&] {
             // Preparation is a flag of its own beside the two lists: it enables the pause button
             // but none of the cancel items.
             only({});
             root->setPreparingTransfers(true);
         },
         true,
         {"Resume or Retry This Site [off]", "Cancel Active Downloads [off]",
          "Cancel Active Uploads [off]", "Cancel Queued Downloads [off]",
          "Cancel Queued Uploads [off]", "Clear Finished"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const QueueControls controls = queueControls(*root);
        EXPECT_EQ(controls.pauseEnabled, c.pauseEnabled);
        // The queue is not paused in any of these cases, so symbol and name stay the same even
        // where the button is disabled.
        EXPECT_EQ(controls.pauseSymbol, "pause.fill");
        EXPECT_EQ(controls.pauseAccessibleName, "Pause Queue");
        std::vector<std::string> items;
        for (const QueueControlItem& item : controls.items)
            items.push_back(item.title.toStdString() + (item.enabled ? "" : " [off]"));
        EXPECT_EQ(items, c.items);
        // only() does not touch this flag, so it is taken back here before the next case.
        root->setPreparingTransfers(false);
    }
    EXPECT_EQ(queueControls(*root).pauseHelp,
              "Pause regular downloads and queued transfers; stop active uploads and downloads "
              "dragged to the file manager. Drag those items again to retry.");
    // Paused, the button resumes even an empty queue.
    only({});
    // With the queue running and empty the button is disabled, so the toggle is refused and the
    // queue stays as it is.
    EXPECT_FALSE(togglePauseIfEnabled(*root));
    // Set directly, since the toggle has just been shown to refuse.
    root->setQueuePaused(true);
    const QueueControls paused = queueControls(*root);
    EXPECT_TRUE(paused.pauseEnabled);
    EXPECT_EQ(paused.pauseSymbol, "play.fill");
    EXPECT_EQ(paused.pauseAccessibleName, "Resume Queue");
    EXPECT_EQ(paused.pauseHelp, "Resume Queue");
    // Nothing is active in the empty queue, so the command is refused just as its menu item would
    // be.
    EXPECT_FALSE(performQueueCommand(*root, QueueCommand::cancelActiveDownloads)) << "disabled";
}

} // namespace
} // namespace tervalane
