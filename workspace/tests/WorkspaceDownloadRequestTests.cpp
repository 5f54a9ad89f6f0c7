/*
 * These tests follow a download from the user's request to its end: a drop on a local folder, the
 * Download command, a drag to the file manager, and the answer to a filename conflict. The main
 * fixture signs a workspace in to a local server with a small tree of files and, when a test ends,
 * waits for work still under way. Requests are checked before they start, then prepared in the
 * background behind a notice, and preparation admits files to the queue one at a time. The
 * conflict tests begin with a download that has already stopped at an existing file and answer its
 * review in different ways.
 */
#include "testing/ServerConnection.h"
#include "transfer/FinderDownloadRequest.h"
#include "workspace/FinderDownloadRefusal.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/MonitoringTesting.h"
#include "workspace/tests/NavigationTesting.h"
#include "workspace/tests/QueueWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"

#include <QSignalBlocker>
#include <algorithm>
#include <filesystem>
#include <map>

namespace tervalane {
namespace {

using Row = DownloadJob::State;
using testing::Server;

// The server's tree: two files and a folder two levels deep.
const std::map<std::string, std::string> serverTree{
    {"a.txt", "alpha from the server\n"},
    {"b.bin", std::string(300'000, 'b')},
    {"tree/c.txt", "charlie\n"},
    {"tree/deeper/d.txt", std::string(70'000, 'd')},
};

// A restored workspace in a window, signed in to a real server whose tree
// it lists; the local folder is chosen by the tests that need one.
class DownloadRequests : public testing::QueueWorkspaceTest {
protected:
    // The tree is written before signing in, so the first listing shows it. The local folder is
    // created but not chosen, which leaves the case without a chosen folder open to the tests.
    explicit DownloadRequests(Server kind = Server::openSsh) : server(kind) {
        for (const auto& [path, bytes] : serverTree) {
            std::filesystem::create_directories(
                std::filesystem::path(server.server().rootFile(path)).parent_path());
            testing::writeTextFile(server.server().rootFile(path), bytes);
        }
        std::filesystem::create_directories(local);
        open();
        restore();
        root->setWorkspaceWindow(&window);
        root->setFolderChooser(chooser);
        // connectTo() hands back the error of the attempt, so a null pointer means that the
        // sign-in worked.
        EXPECT_EQ(testing::connectTo(driver, *root, server.connection()), nullptr);
        testing::settle(driver, *root);
    }
    // Runs, their entry writes and the store calls still on their way when
    // a test ends are let finish.
    ~DownloadRequests() override {
        // A test may have closed the workspace itself, and then there is nothing to wait for.
        if (!root)
            return;
        (void)driver.runUntil(
            [&] {
                // Rows alone do not show that the work is over: preparation, local file work,
                // entry writes and history trimming each go on separately. A completed row also
                // has to have its completion time in the queue entry. Running out of time here is
                // not counted as a failure.
                return !root->preparingTransfers() && allEnded() && root->quiescent() &&
                       !root->localBusy() && root->transferQueue().writes() == 0 &&
                       !root->trimmingHistory() &&
                       std::ranges::all_of(root->jobs(), [&](const DownloadJob& job) {
                           return job.state != Row::completed ||
                                  root->transferQueue()
                                      .entries()
                                      .at(testing::downloadKey(job.id()))
                                      .completedAt;
                       });
            },
            std::chrono::seconds(60));
        testing::settleStoreCalls(driver, *root);
    }

    void chooseLocal() { ASSERT_EQ(testing::LocalChoice(*root, local).outcome(driver), "success"); }

    // A name that is not listed fails the test and is left out of the result, so the remaining
    // rows can still be used.
    std::vector<FileRow> rowsNamed(const std::vector<std::string>& names) {
        std::vector<FileRow> rows;
        for (const std::string& name : names) {
            auto row = std::ranges::find(root->remoteRows(), name, &FileRow::name);
            EXPECT_NE(row, root->remoteRows().end()) << name;
            if (row != root->remoteRows().end())
                rows.push_back(*row);
        }
        return rows;
    }
    // The selection carries the folder and connection as they are at this moment, in the way a
    // drag does. If the pane moves on, the selection still speaks of the old place.
    PromisedSelection selection(const std::vector<std::string>& names) {
        PromisedSelection chosen{root->remotePath(), {}, *root->connection()};
        for (const FileRow& row : rowsNamed(names))
            chosen.entries.push_back(*row.remoteEntry);
        return chosen;
    }
    void select(const std::vector<std::string>& names) {
        std::set<std::string> ids;
        for (const FileRow& row : rowsNamed(names))
            ids.insert(row.id());
        root->setRemoteSelection(ids);
    }

    // Queued and running rows still have work ahead. Paused, failed, cancelled and completed ones
    // count as ended, provided that no worker and no save of the row is left.
    bool allEnded() const {
        return std::ranges::none_of(root->jobs(), [&](const DownloadJob& job) {
            return job.state == Row::queued || job.state == Row::running ||
                   root->workers().contains(job.id()) || root->savingQueueRow(job.id());
        });
    }
    // Every planned file of the tree completed, byte for byte.
    void expectTreeDownloaded() {
        // The number of rows has to be checked as well: files are admitted one after another, and
        // a test of all rows would pass on an empty list.
        ASSERT_TRUE(driver.runUntil(
            [&] {
                return !root->preparingTransfers() && root->jobs().size() == serverTree.size() &&
                       std::ranges::all_of(root->jobs(), [](const DownloadJob& job) {
                           return job.state == Row::completed;
                       });
            },
            std::chrono::seconds(90)));
        for (const auto& [path, bytes] : serverTree)
            EXPECT_EQ(testing::readTextFile(local + "/" + path), bytes) << path;
    }

    testing::ServerConnection server;
    const std::string local = folder.file("local");
    testing::TestWindow window;
    std::shared_ptr<testing::RecordingChooser> chooser =
        std::make_shared<testing::RecordingChooser>();
};

// Runs its tests once for each kind of server, which is handed to the base fixture.
class DroppedTree : public DownloadRequests, public ::testing::WithParamInterface<Server> {
protected:
    DroppedTree() : DownloadRequests(GetParam()) {}
};

TEST_P(DroppedTree, IsPreparedBehindANoticeThenDownloaded) {
    chooseLocal();
    // The folder counts as one item in the notice, so it says 3 items although four files will be
    // downloaded.
    ASSERT_TRUE(root->receiveRemoteDrag(selection({"a.txt", "b.bin", "tree"}), local));
    // The notice is there as soon as the drop returns, before any file has a row.
    ASSERT_EQ(root->downloadPreparationNotices().size(), 1u);
    EXPECT_EQ(root->downloadPreparationNotices().front().name, "3 selected items");
    EXPECT_EQ(root->downloadPreparationNotices().front().state, "Preparing");
    EXPECT_TRUE(root->preparingTransfers());
    EXPECT_TRUE(root->hasPendingWorkOnClose());
    EXPECT_NE(root->transferSummary().find("Preparing transfers"), std::string::npos)
        << root->transferSummary();
    EXPECT_TRUE(root->showTransfers());
    EXPECT_FALSE(root->receiveRemoteDrag(selection({"a.txt"}), local))
        << "one preparation at a time";

    expectTreeDownloaded();
    EXPECT_TRUE(root->downloadPreparationNotices().empty()) << "files admitted: the notice goes";
    EXPECT_EQ(root->downloadPreparation(), nullptr);
}

TEST_P(DroppedTree, FilesOneAfterAnotherShareOneSignIn) {
    chooseLocal();
    // With one download at a time, the next file can take over the session that the last one has
    // finished with.
    root->setParallelDownloads(1);
    // The fixture has already signed in by now, so the count is compared with this starting value.
    const std::size_t before = server.server().signIns();
    ASSERT_TRUE(root->receiveRemoteDrag(selection({"a.txt", "b.bin", "tree"}), local));
    expectTreeDownloaded();
    // The preparation's own sign-in, then one for all four files.
    EXPECT_EQ(server.server().signIns() - before, 2u) << server.server().log();
    // The session the four files shared is kept afterwards for further use.
    EXPECT_EQ(root->keptSessions().count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Servers, DroppedTree,
                         ::testing::Values(Server::openSsh, Server::proftpdFtpWithTls),
                         testing::nameOf);

TEST_F(DownloadRequests, AStoppedPreparationEndsCancelledAndKeepsWhatItAdmitted) {
    chooseLocal();
    // With the queue paused, admitted rows stay where they are, and the number of rows shows how
    // far the preparation got.
    root->setQueuePaused(true);
    ASSERT_TRUE(root->receiveRemoteDrag(selection({"a.txt", "b.bin", "tree"}), local));
    // Fetched right after the drop, while the preparation exists; the workspace drops its own
    // pointer once preparation has finished.
    const std::shared_ptr<TransferPreparation> preparation = root->downloadPreparation();
    // Stopped once the first file has its row.
    auto stop = QObject::connect(root.get(), &WorkspaceModel::jobsChanged, [&] {
        // The signal comes more than once, and the flag makes sure that the stop is given a single
        // time. The flag marks the stop as the user's, and the token interrupts the work.
        if (!root->jobs().empty() && !preparation->cancelledByUser) {
            preparation->cancelledByUser = true;
            preparation->token->cancel();
        }
    });
    ASSERT_TRUE(driver.runUntil([&] { return !root->preparingTransfers(); }));
    // The connected function refers to this test's local variables, so it is disconnected before
    // they go out of scope.
    QObject::disconnect(stop);
    // Here the notice remains and says what happened, whereas a preparation that admits its files
    // to the end takes its notice away.
    ASSERT_EQ(root->downloadPreparationNotices().size(), 1u);
    EXPECT_EQ(root->downloadPreparationNotices().front().state, "Cancelled");
    ASSERT_FALSE(root->jobs().empty());
    // Between one and three of the four files were admitted. Those stay in the queue and in the
    // store, as a stop does not take back what is done.
    EXPECT_LT(root->jobs().size(), serverTree.size());
    EXPECT_TRUE(store().savedTransfer(root->jobs().front().id()));
    EXPECT_EQ(root->error(), std::nullopt) << "a stop reports nothing";
}

// The command asks for a folder first and goes on with the download once there is an answer. The
// folder chosen also becomes the local pane's.
TEST_F(DownloadRequests, WithoutALocalFolderTheChosenFolderReceivesTheDownload) {
    select({"a.txt", "b.bin", "tree"});
    ASSERT_TRUE(root->canDownload());
    root->enqueueDownloads();
    // The chooser records the question instead of showing it, so the test can look at it and
    // answer when it likes.
    ASSERT_EQ(chooser->opened.size(), 1u);
    EXPECT_EQ(chooser->opened.front().window, &window);
    EXPECT_EQ(chooser->opened.front().request.prompt, "Choose");
    EXPECT_EQ(chooser->opened.front().request.message,
              "Choose the folder where Tervalane will save your downloads.");
    EXPECT_TRUE(root->choosingLocalFolder());
    EXPECT_FALSE(root->canDownload()) << "one folder question at a time";

    chooser->opened.front().answer(local);
    EXPECT_FALSE(root->choosingLocalFolder());
    expectTreeDownloaded();
    EXPECT_EQ(root->localDirectory(), local);
    // Taking the local folder as an answer must not move the focus away from the pane the user was
    // working in.
    EXPECT_EQ(root->focusedPane(), WorkspaceModel::Pane::remote);
    EXPECT_TRUE(root->showTransfers());
}

// The request belongs to the folder that was shown when it was made. Opening another one while the
// question is pending makes it invalid, and it ends in an error rather than a download from the
// wrong place.
TEST_F(DownloadRequests, ARemoteFolderChangedWhileChoosingEndsInTheBeginText) {
    select({"a.txt"});
    root->enqueueDownloads();
    ASSERT_EQ(chooser->opened.size(), 1u);
    root->go("tree", WorkspaceModel::Pane::remote, std::nullopt);
    testing::settle(driver, *root);
    // Without a real change of folder the rest of the test would prove nothing.
    ASSERT_NE(root->remotePath(), server.parent());

    chooser->opened.front().answer(local);
    ASSERT_TRUE(driver.runUntil([&] { return root->error().has_value(); }));
    EXPECT_EQ(*root->error(),
              "The download could not begin. The source or destination changed while the "
              "operation was running, or a file size did not match. Refresh both folders and "
              "review the current files before retrying.\n\nCheck that the server items and "
              "destination folder are still available, then try Download again.");
    EXPECT_TRUE(root->jobs().empty());
    EXPECT_FALSE(root->preparingTransfers());
}

// While the window shows a sheet, no folder question can be put on it. The request ends without a
// question, an error or a waiting state.
TEST_F(DownloadRequests, AWindowShowingASheetDropsTheRequest) {
    select({"a.txt"});
    window.sheet = true;
    root->enqueueDownloads();
    EXPECT_TRUE(chooser->opened.empty());
    EXPECT_FALSE(root->choosingLocalFolder());
    EXPECT_EQ(root->error(), std::nullopt);
}

// A drop has to pass three checks: the folder lies at or below the chosen local root, no link is
// on the way to it, and the entries are few enough and of a kind that can be downloaded.
TEST_F(DownloadRequests, DropsAreRefusedOutsideTheRootThroughLinksAndForUnsafeEntries) {
    chooseLocal();
    std::filesystem::create_directories(local + "/real");
    std::filesystem::create_directory_symlink(local + "/real", local + "/link");
    std::filesystem::create_directories(folder.file("elsewhere"));

    const PromisedSelection file = selection({"a.txt"});
    // Copies the selection of a.txt and replaces its entries, so the cases built with it share the
    // right folder and connection.
    const auto with = [&](std::vector<RemoteEntry> entries) {
        PromisedSelection changed = file;
        changed.entries = std::move(entries);
        return changed;
    };
    // A names-only listing does not establish an entry's real kind, so this link is accepted where
    // the same one from a full listing is refused.
    RemoteEntry namesOnlyLink("l", EntryKind::symbolicLink);
    namesOnlyLink.namesOnly = true;
    struct Case {
        std::string what;
        PromisedSelection selection;
        std::string folder;
        bool taken;
    };
    // The limit of 100,000 entries is inclusive, hence the case at the limit and the one just
    // above. The path "link/../real" is taken because, once its dots are resolved, it is
    // local/real and has no link left in it.
    const std::vector<Case> cases{
        {"one file into a folder below the root", file, local + "/real", true},
        {"no entries", with({}), local, false},
        {"100,001 entries", with(std::vector(100'001, file.entries.front())), local, false},
        {"exactly 100,000 entries", with(std::vector(100'000, file.entries.front())), local, true},
        {"outside the root", file, folder.file("elsewhere"), false},
        {"through a link below the root", file, local + "/link", false},
        {"into a link's folder by dots", file, local + "/link/../real", true},
        {"a link from a full listing", with({RemoteEntry("l", EntryKind::symbolicLink)}), local,
         false},
        {"an unknown kind", with({RemoteEntry("u", EntryKind::unknown)}), local, false},
        {"a link from a names-only listing", with({namesOnlyLink}), local, true},
        {"a relative folder", file, "local", false},
    };
    // Asking does not start anything, so one case cannot affect the next.
    for (const Case& c : cases)
        EXPECT_EQ(root->canReceiveRemoteDrag(c.selection, c.folder), c.taken) << c.what;

    // The actual drop gives the same answer as the question, adds the text for the user and leaves
    // no notice behind.
    EXPECT_FALSE(root->receiveRemoteDrag(file, folder.file("elsewhere")));
    EXPECT_EQ(root->error(), "The download could not be queued. Choose a writable local folder "
                             "and finish any current preparation, then try the drop again.");
    EXPECT_TRUE(root->downloadPreparationNotices().empty());
    EXPECT_FALSE(root->preparingTransfers());
}

TEST_F(DownloadRequests, RowsThatCannotBeDownloadedDisableTheCommand) {
    chooseLocal();
    select({"a.txt"});
    EXPECT_TRUE(root->canDownload());
    // The filter applies to the pane that has the focus, so the remote pane needs it first.
    root->setFocusedPane(WorkspaceModel::Pane::remote);
    root->setFilter("b.");
    // The filter takes effect a little later than it is set, and the command has to be judged with
    // it in force.
    ASSERT_TRUE(driver.runUntil([&] { return root->activeFilter(root->focusedPane()) == "b."; }));
    EXPECT_FALSE(root->canDownload()) << "a selected row hidden by the filter";
    root->setFilter("");
    ASSERT_TRUE(driver.runUntil([&] { return root->activeFilter(root->focusedPane()).empty(); }));

    // Builds a row together with a server entry of the same name, kind and size, as a listing
    // would.
    const auto serverRow = [](const std::string& name, EntryKind kind,
                              std::optional<std::int64_t> size, bool namesOnly) {
        FileRow row(name, name, kind, size);
        row.remoteEntry = RemoteEntry(name, kind, size);
        row.remoteEntry->namesOnly = namesOnly;
        return row;
    };
    struct Case {
        FileRow row;
        bool downloadable;
    };
    // In a full listing a file needs a size and a folder does not, while links and unknown kinds
    // are refused. In a names-only listing a missing size or a link is no obstacle, because those
    // details are not settled yet.
    const std::vector<Case> cases{
        {serverRow("sized", EntryKind::file, 5, false), true},
        {serverRow("folder", EntryKind::directory, std::nullopt, false), true},
        {serverRow("sizeless", EntryKind::file, std::nullopt, false), false},
        {serverRow("link", EntryKind::symbolicLink, std::nullopt, false), false},
        {serverRow("unknown", EntryKind::unknown, std::nullopt, false), false},
        {serverRow("named", EntryKind::file, std::nullopt, true), true},
        {serverRow("named link", EntryKind::symbolicLink, std::nullopt, true), true},
    };
    std::vector<FileRow> listed;
    for (const Case& c : cases)
        listed.push_back(c.row);
    // The rows are put in the pane first, because a row that it does not show is refused whatever
    // its kind.
    root->setRemoteRows(listed);
    for (const Case& c : cases)
        EXPECT_EQ(root->canDownload({c.row}), c.downloadable) << c.row.name();
    FileRow unlisted = cases.front().row;
    // The name is the same, but the entry says 6 bytes where the listed one says 5, as after a
    // refresh. Equal names do not make it the same row.
    unlisted.remoteEntry = RemoteEntry("sized", EntryKind::file, 6);
    EXPECT_FALSE(root->canDownload({unlisted})) << "a row the pane no longer shows";
    // An empty selection leaves nothing to download and so disables the command as well.
    EXPECT_FALSE(root->canDownload(std::vector<FileRow>{}));
}

// What the file manager's drag was told.
struct FinderOutcome {
    // Counts the reports, so a test can tell a request that is still waiting (0) from one that was
    // answered exactly once.
    int calls = 0;
    std::exception_ptr error;
};

std::shared_ptr<FinderDownloadRequest> finderRequest(const std::shared_ptr<FinderOutcome>& outcome,
                                                     const std::string& destination) {
    // The callback holds a share of the outcome, so a report that arrives after the test has let
    // go of it still has somewhere to write.
    return std::make_shared<FinderDownloadRequest>(
        Uuid::random(), RemoteEntry("a.txt", EntryKind::file, 5), RemotePath::absolute("/a.txt"),
        destination, testing::ftpConnection(), [outcome](std::exception_ptr error) {
            ++outcome->calls;
            outcome->error = std::move(error);
        });
}

class FinderDrags : public testing::QueueWorkspaceTest {
protected:
    // The refusal a new request met, or none when it was queued.
    std::optional<std::string> refusalOf(WorkspaceModel& workspace) {
        auto outcome = std::make_shared<FinderOutcome>();
        workspace.enqueueFinderDownload(finderRequest(outcome, folder.file("a.txt")));
        // A refusal is reported while the request is being enqueued, so no call by now means that
        // it was queued.
        if (outcome->calls == 0)
            return std::nullopt;
        // The error can be examined by type only by throwing it again; any other type than a
        // refusal fails the test.
        try {
            std::rethrow_exception(outcome->error);
        } catch (const FinderDownloadRefusal& refusal) {
            EXPECT_EQ(refusal.domain(), "Tervalane.FinderDownload");
            EXPECT_EQ(refusal.code(), 1);
            return refusal.description();
        } catch (...) {
            ADD_FAILURE() << "not a refusal";
        }
        return "";
    }
    std::string advised(const std::string& reason) {
        return reason + " Resume the queue and drag the item to the file manager again.";
    }
};

// Several reasons can apply at once and a single one is told. The test adds and removes them in
// turn to see which one wins.
TEST_F(FinderDrags, AreRefusedWithTheFirstReasonThatApplies) {
    open();
    // The computer's network state comes from a source the test controls, so it can go offline
    // without touching the real network.
    testing::InjectedSources sources(folder.file(""));
    sources.watch(*root);
    // The queue has not been restored yet, which is the first reason a request can meet.
    EXPECT_EQ(refusalOf(*root), advised("The transfer queue is still opening."));
    restore();

    root->setQueuePaused(true);
    EXPECT_EQ(refusalOf(*root), advised("The transfer queue is paused."));
    sources.path.report(false);
    // A change of network state reaches the workspace through the event loop, so it is waited for.
    ASSERT_TRUE(driver.runUntil([&] { return !root->online(); }));
    EXPECT_EQ(refusalOf(*root), advised("The computer is offline.")) << "offline over paused";
    sources.path.report(true);
    ASSERT_TRUE(driver.runUntil([&] { return root->online(); }));
    root->setQueuePaused(false);

    // A full scheduler; its rows are not mirrored meanwhile.
    {
        QSignalBlocker quiet(&root->finderScheduler());
        // 10,000 requests are what the scheduler holds; the next one is refused.
        for (int n = 0; n < 10'000; ++n)
            root->finderScheduler().enqueue(
                finderRequest(std::make_shared<FinderOutcome>(), folder.file("full")));
    }
    EXPECT_EQ(refusalOf(*root), advised("The transfer queue has reached its limit."));
    // The signals are no longer blocked here, so the refused request does get a row: it is the
    // last one and marked as failed.
    const FinderDownload& refused = root->finderDownloads().back();
    EXPECT_EQ(refused.state, FinderDownload::State::failed);
    // Blocked again while the 10,000 requests are cancelled, for the same reason as when they were
    // added.
    QSignalBlocker quiet(&root->finderScheduler());
    root->finderScheduler().cancelAll(true, false, FinderDownloadReason::cancelledByUser);
}

// There is one scheduler for all windows, the root's, but the transfers are shown in the workspace
// the user was last in.
TEST_F(FinderDrags, FromAChildQueueInTheRootAndOpenTheLastFocusedTransfers) {
    open();
    restore();
    WorkspaceModel& child = root->registerChild();
    // Decides which workspace opens its transfers; without it the checks on child and root below
    // would have no ground.
    root->setLastFocusedWorkspace(&child);
    auto outcome = std::make_shared<FinderOutcome>();
    const auto request = finderRequest(outcome, folder.file("a.txt"));
    child.enqueueFinderDownload(request);
    EXPECT_EQ(root->finderScheduler().requestCount(), 1u);
    EXPECT_TRUE(child.showTransfers());
    EXPECT_FALSE(root->showTransfers());
    root->finderScheduler().cancelAll(true, true, FinderDownloadReason::cancelledByUser);
    // Cancelling has to tell the request as well, and exactly once, so that the file manager's
    // drag comes to an end.
    ASSERT_TRUE(driver.runUntil([&] { return outcome->calls == 1; }, std::chrono::seconds(30)));
}

// A download of a.txt from OpenSSH stopped by the local a.txt under "Ask",
// beside a local "a (2).txt".
class ConflictReview : public DownloadRequests {
protected:
    // Both local files are written before the drop, so the download meets them and ends as a
    // failed row marked as a name conflict. "a (2).txt" takes the first name that would otherwise
    // be free.
    ConflictReview() {
        chooseLocal();
        testing::writeTextFile(local + "/a.txt", "the local a\n");
        testing::writeTextFile(local + "/a (2).txt", "the local copy\n");
        EXPECT_TRUE(root->receiveRemoteDrag(selection({"a.txt"}), local));
        EXPECT_TRUE(driver.runUntil(
            [&] {
                // The failed state is not the end of it: allEnded() also waits for the worker to
                // go and for the row to be saved, after which it can be answered.
                return root->jobs().size() == 1 && root->jobs().front().state == Row::failed &&
                       allEnded();
            },
            std::chrono::seconds(60)));
        // A copy of the row as the review shows it. An answer is given for this copy, so it can be
        // compared with the row as it is by then.
        job = root->jobs().front();
        EXPECT_TRUE(job.record.nameConflict.value_or(false));
        EXPECT_EQ(text(job.state), "Needs Review");
    }
    // The arguments select the outcome: a name renames, skip cancels, a rule replaces under that
    // rule, and none of these keeps both files. Without an account the choice is applied but
    // nothing can run.
    void answer(std::optional<std::string> name, bool skip, std::optional<FileReplacementRule> rule,
                std::optional<Connection> account) {
        root->resolveConflictReview(job, std::move(name), skip, rule, std::move(account), *root);
    }
    // Reads the present row, in contrast to job, which stays as it was when the review began.
    const DownloadJob& now() { return root->jobs().front(); }
    bool answered() { return !root->savingQueueRow(job.id()) && !root->changingFiles(); }

    DownloadJob job;
};

// "a.txt" and "a (2).txt" are both taken, so the download goes to "a (3).txt" and the local files
// are left as they were.
TEST_F(ConflictReview, KeepBothDownloadsUnderTheNextFreeName) {
    answer(std::nullopt, false, std::nullopt, root->connection());
    ASSERT_TRUE(
        driver.runUntil([&] { return now().state == Row::completed; }, std::chrono::seconds(60)));
    EXPECT_EQ(now().record.localName, "a (3).txt");
    EXPECT_EQ(testing::readTextFile(local + "/a (3).txt"), serverTree.at("a.txt"));
    EXPECT_EQ(testing::readTextFile(local + "/a.txt"), "the local a\n");
    EXPECT_EQ(root->error(), std::nullopt);
}

// The old file is not overwritten but moved to the next free name, "a (3).txt", and the download
// takes its place as "a.txt".
TEST_F(ConflictReview, ReplaceKeepsTheOldFileUnderItsBackupName) {
    answer(std::nullopt, false, FileReplacementRule::always, root->connection());
    ASSERT_TRUE(
        driver.runUntil([&] { return now().state == Row::completed; }, std::chrono::seconds(60)));
    EXPECT_EQ(testing::readTextFile(local + "/a.txt"), serverTree.at("a.txt"));
    EXPECT_EQ(testing::readTextFile(local + "/a (3).txt"), "the local a\n");
    EXPECT_EQ(testing::readTextFile(local + "/a (2).txt"), "the local copy\n");
}

TEST_F(ConflictReview, ReplaceIfNewerKeepsANewerLocalFileAndAdmitsNothing) {
    // The local file is dated two days ahead, which makes it newer than the server's whatever the
    // time of the test.
    const auto later = std::filesystem::last_write_time(local + "/a.txt") + std::chrono::hours(48);
    std::filesystem::last_write_time(local + "/a.txt", later);
    answer(std::nullopt, false, FileReplacementRule::newer, root->connection());
    ASSERT_TRUE(driver.runUntil([&] { return answered(); }));
    EXPECT_EQ(now().state, Row::cancelled);
    EXPECT_EQ(now().record.detail, "Kept the local file under the selected comparison rule.");
    EXPECT_EQ(store().savedTransfer(job.id())->state, TransferRecord::State::cancelled);
    // Checked as not running, since a running entry would start the download after all.
    EXPECT_NE(store().queueEntry(testing::downloadKey(job.id()))->desired,
              TransferQueueIntent::running);
    EXPECT_EQ(testing::readTextFile(local + "/a.txt"), "the local a\n");
}

// Skipping needs no transfer even though a connection is given. The saved detail records why the
// download ended.
TEST_F(ConflictReview, SkipCancelsTheDownload) {
    answer(std::nullopt, true, std::nullopt, root->connection());
    ASSERT_TRUE(driver.runUntil([&] { return answered(); }));
    EXPECT_EQ(now().state, Row::cancelled);
    EXPECT_EQ(store().savedTransfer(job.id())->detail, "Skipped existing destination.");
}

TEST_F(ConflictReview, ASecondAnswerWhileOneAppliesIsOutdated) {
    // This answer is still being applied when the next line gives another. The second is turned
    // down with an error, and the first goes on undisturbed.
    answer("renamed.txt", false, std::nullopt, root->connection());
    answer(std::nullopt, true, std::nullopt, root->connection());
    EXPECT_EQ(root->error(), "This transfer is no longer ready for that review. Open its current "
                             "details in Transfers and review the filename conflict again.");
    ASSERT_TRUE(
        driver.runUntil([&] { return now().state == Row::completed; }, std::chrono::seconds(60)));
    EXPECT_EQ(testing::readTextFile(local + "/renamed.txt"), serverTree.at("a.txt"));

    // The earlier error is cleared first, so the one found below can come from the third answer
    // alone.
    root->setError(std::nullopt);
    answer(std::nullopt, true, std::nullopt, root->connection());
    EXPECT_TRUE(root->error()) << "the review was of the failed row, which is gone";
}

TEST_F(ConflictReview, ARenameIsOneSafeNameOfOurOwnFolder) {
    // One name for each rule: a path that leaves the folder, a name already in use, the prefix
    // reserved for working files, and 256 characters, one more than the 255 that common file
    // systems permit.
    const std::vector<std::string> refused{"../a.txt", "a (2).txt", ".tervalane-part",
                                           std::string(256, 'n')};
    for (const std::string& name : refused) {
        root->setError(std::nullopt);
        answer(name, false, std::nullopt, root->connection());
        ASSERT_TRUE(driver.runUntil([&] { return answered(); }));
        EXPECT_TRUE(root->error()) << name;
        EXPECT_EQ(now().state, Row::failed) << name;
        // The row may have been saved again with the refusal, so the next answer has to be given
        // for its present state and not for an outdated copy.
        job = now();
    }
}

// The decision to keep both is saved, but without an account the download waits as paused: it has
// no worker, and no file appears under the new name.
TEST_F(ConflictReview, AnAnswerWithoutAConnectionStaysPaused) {
    answer(std::nullopt, false, std::nullopt, std::nullopt);
    ASSERT_TRUE(driver.runUntil([&] { return answered(); }));
    EXPECT_EQ(now().state, Row::paused);
    EXPECT_FALSE(now().connection);
    EXPECT_FALSE(root->workers().contains(job.id()));
    EXPECT_EQ(store().savedTransfer(job.id())->state, TransferRecord::State::paused);
    EXPECT_FALSE(std::filesystem::exists(local + "/a (3).txt"));
}

} // namespace
} // namespace tervalane
