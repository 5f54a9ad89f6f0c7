/*
 * Builds a local and a server tree, reviews their differences, applies a selection of actions to
 * the review, and checks what got queued, created or refused. The fixtures share one base, which
 * opens and restores the workspace, connects it and waits for a run to end. A run here means the
 * queueing phase: the transfers it queues go on separately, so tests that care about file contents
 * wait for them as well. Trees have to exist before the panes are shown, and the review has to be
 * captured before applying, because a run compares the folders with that review again. The
 * slow-server tests step in halfway through a run, finding their moment by counting listings in
 * the server's log.
 */
#include "platform/ApplicationSupportFolder.h"
#include "store/SiteStore.h"
#include "testing/ApplicationSupportInTemporaryFolder.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/ServerConnection.h"
#include "transport/TervalaneError.h"
#include "workspace/tests/FolderSyncTesting.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/MonitoringTesting.h"
#include "workspace/tests/QueueWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/SettledSyncTesting.h"

#include <filesystem>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Action = FolderSyncAction;
using Row = DownloadJob::State;
using testing::Server;

// The expected messages are compared word for word with the root's error text. This one is taken
// from the error type itself, so rewording it there needs no change here; the other three have to
// follow their wording by hand.
const std::string changedText = TervalaneError(TervalaneError::Case::changedSource).what();
const std::string existsText = "A file with that name already exists. No file was replaced.";
const std::string refusedText = "The workspace changed. Compare the folders again.";
const std::string sleepText = "The computer went to sleep. Folder comparison stopped. Check "
                              "Transfers for items already queued, then compare the folders again.";

// "a/b" for the relative path a/b; "/x/a/b" with a leading "/".
std::string joined(const RemotePath& path, const std::string& lead = "") {
    // The lead goes before the first component alone, because text is empty only then; later ones
    // get "/". A path without components gives an empty string, even when a lead is passed.
    std::string text;
    for (const std::string& component : path.components())
        text += (text.empty() ? lead : "/") + component;
    return text;
}

// Registered while globals are initialized, so it is in place before the tests run. The test
// framework takes ownership and deletes it; the pointer exists just to make the call happen.
[[maybe_unused]] auto* const applicationSupport =
    ::testing::AddGlobalTestEnvironment(new testing::ResolvedApplicationSupport);

// Two digits for numbers from 0 to 99: 7 becomes "07" and 12 stays "12". Build and test both form
// names with it, so a pair is found again under the name it was written with.
std::string padded(int number) {
    return (number < 10 ? "0" : "") + std::to_string(number);
}

// A restored root showing a real local folder and connected to a server
// folder; the tests build both trees before connecting.
class FolderSyncTest : public testing::QueueWorkspaceTest {
protected:
    // Runs before the constructors of derived fixtures, so they can already write into the local
    // folder and use the restored root.
    FolderSyncTest() {
        open();
        restore();
        fs::create_directories(local);
    }
    // Before the servers of the fixtures go: the downloads a run queued end first.
    void TearDown() override {
        (void)driver.runUntil(
            [&] {
                // The run has to be over too, not just the jobs: one still preparing could add
                // downloads after the list looked finished. The result is dropped, so a timeout
                // moves on to the next step instead of failing the test.
                return ended() && root->quiescent() &&
                       std::ranges::none_of(root->jobs(), [](const DownloadJob& job) {
                           return job.state == Row::queued || job.state == Row::running;
                       });
            },
            60s);
        // Each ended download reads its queue entry once more.
        (void)driver.runUntil([&] {
            // A lower bound, not an exact match: with 20 completed jobs, at least 20 calls
            // starting with "read " must have been made. Reads made for other reasons count as
            // well.
            const auto calls = queueStore->calls();
            return std::ranges::count_if(calls, [](const std::string& call) {
                       return call.starts_with("read ");
                   }) >= std::ranges::count(root->jobs(), Row::completed, &DownloadJob::state);
        });
        testing::settleStoreCalls(driver, *root);
    }

    // Both panes are listed and idle when this returns normally. A failed ASSERT leaves just this
    // helper, not the test that called it, and skips the settling.
    void show(const Connection& connection, const std::string& folder) {
        EXPECT_EQ(testing::LocalChoice(*root, local).outcome(driver), "success");
        ASSERT_EQ(testing::connectTo(driver, *root, connection, RemotePath::absolute(folder)),
                  nullptr);
        testing::settle(driver, *root);
    }
    // The run over and both panes listed again afterwards.
    bool ended() const {
        // Both panes count because they are listed again after a run; a review or a tree check
        // made earlier could overlap with that.
        return !root->preparingTransfers() && !root->localBusy() && !root->remoteBusy();
    }
    // For runs that are expected to start: it asserts that preparing began at once, so a selection
    // refused on the spot has to call applySync directly. The old error is cleared first, so what
    // errorText gives afterwards comes from this run. Queued transfers may still be under way on
    // return.
    void apply(const SyncReview& review, const FolderSyncSelection& selection) {
        root->setError(std::nullopt);
        root->applySync(review, selection.actions);
        ASSERT_TRUE(root->preparingTransfers());
        ASSERT_TRUE(driver.runUntil([&] { return ended(); }, 120s));
    }
    // "none" stands for no error, which keeps failure messages readable.
    std::string errorText() const { return root->error().value_or("none"); }

    const std::string local = folder.file("local");
};

// Two-way sync of about 2,000 entries: one-sided subtrees both ways, version
// pairs chosen each way, and equal files nobody chose.
class TwoWaySync : public FolderSyncTest, public ::testing::WithParamInterface<Server> {
protected:
    // The server side of the fixture, under serverRoot.
    void build(const std::string& serverRoot) {
        // Equal text on both sides, 6 × 320 = 1,920 files: the bulk that a sync must compare and
        // then leave alone.
        for (int folder = 0; folder < 6; ++folder)
            for (int file = 0; file < 320; ++file) {
                const std::string path =
                    "same/s" + padded(folder) + "/f" + std::to_string(file) + ".txt";
                const std::string text = "equal " + path;
                testing::writeDatedFile(local + "/" + path, text);
                testing::writeDatedFile(serverRoot + "/" + path, text);
            }
        for (int folder = 0; folder < 2; ++folder)
            for (int file = 0; file < 8; ++file) {
                const std::string name = "/t" + padded(folder) + "/g" + padded(file) + ".txt";
                testing::writeDatedFile(local + "/up" + name, "local only" + name);
                testing::writeDatedFile(serverRoot + "/down" + name, "server only" + name);
            }
        // The two texts differ in length by four bytes, so an untransferred pair shows up as a
        // size difference in the comparison at the end of the test.
        for (int pair = 0; pair < 12; ++pair) {
            const std::string name = "/pairs/p" + padded(pair) + ".txt";
            testing::writeDatedFile(local + name, "this computer's version " + name);
            testing::writeDatedFile(serverRoot + name, "the server's longer version " + name);
        }
    }
};

TEST_P(TwoWaySync, QueuesEveryChosenPathAndLeavesEverythingElseAsItWas) {
    testing::ServerConnection server(GetParam());
    const std::string serverRoot = server.server().rootFile("sync");
    build(serverRoot);
    show(server.connection(), server.server().remotePath("sync"));

    const SyncReview review = testing::reviewOf(*root);
    // The files alone give 1,920 equal, 32 one-sided and 12 paired paths, 1,964 in all, so the
    // bound holds even without counting folders. It guards against a review that missed a subtree.
    ASSERT_GT(review.entries.size(), 1'950u);
    const std::vector<FolderComparison::Node> nodes = testing::nodesOf(review);
    FolderSyncSelection selection(nodes, FolderSyncDirection::both);
    // Pairs 0 to 3 go up, 4 to 7 come down, and 8 to 11 get no action, so they must keep both
    // versions.
    for (int pair = 0; pair < 8; ++pair)
        selection.choose(pair < 4 ? Action::upload : Action::download,
                         testing::nodeAt(review, "pairs/p" + padded(pair) + ".txt"), nodes,
                         FolderSyncDirection::both);
    // Taken before applying, since these are the baseline for telling replaced files from
    // untouched ones.
    const auto localBefore = testing::treeContents(local);
    const auto serverBefore = testing::treeContents(serverRoot);

    apply(review, selection);
    EXPECT_EQ(errorText(), "none");
    // One record per server file chosen, one batch per local file chosen.
    EXPECT_EQ(root->jobs().size(), 20u);
    // Each side has 2 × 8 = 16 one-sided files plus 4 chosen pairs, which makes 20. Checking the
    // counts first matters: the waits below ask whether all entries are completed, which is also
    // true of an empty list.
    EXPECT_EQ(root->uploads().size(), 20u);

    ASSERT_TRUE(driver.runUntil(
        [&] {
            return std::ranges::all_of(
                root->jobs(), [](const DownloadJob& job) { return job.state == Row::completed; });
        },
        120s));
    ASSERT_TRUE(driver.runUntil(
        [&] {
            return std::ranges::all_of(root->uploads(), [](const UploadBatch& batch) {
                return batch.state == "Completed";
            });
        },
        120s));

    const testing::Replaced replaced =
        testing::expectSettled(selection.actions, localBefore, serverBefore,
                               testing::treeContents(local), testing::treeContents(serverRoot));
    // Four of the eight chosen pairs went each way, so four existing files were replaced on each
    // side; new files do not count here.
    EXPECT_EQ(replaced.local.size(), 4u);
    EXPECT_EQ(replaced.server.size(), 4u);

    // Compared again, every chosen path is on both sides with one size.
    const SyncReview settled = testing::reviewOf(*root);
    // The size is what is compared, so a difference of another kind, such as in dates, does not
    // fail the check.
    for (const auto& [path, action] : selection.actions) {
        const FolderComparison::Node& node = testing::nodeAt(settled, joined(path));
        EXPECT_TRUE(node.local && node.remote &&
                    node.difference != DirectoryComparison::Difference::size)
            << joined(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, TwoWaySync,
                         ::testing::Values(Server::openSsh, Server::proftpdFtpWithTls),
                         testing::nameOf);

// OpenSSH with a small tree: up/ and a.txt only here, down/ only there, a
// version pair and a file on both sides nobody chose.
class FolderSyncProofs : public FolderSyncTest {
protected:
    // The order matters: the trees are written before the panes list them, and the queue is paused
    // and idle before the review is captured. The proposal made here gives pair.txt no action; a
    // test that wants it moved has to choose it.
    FolderSyncProofs() {
        serverRoot = server.server().rootFile("sync");
        testing::writeDatedFile(local + "/a.txt", "a");
        testing::writeDatedFile(local + "/up/u.txt", "u");
        testing::writeDatedFile(serverRoot + "/down/d.txt", "d");
        testing::writeDatedFile(local + "/pair.txt", "here");
        testing::writeDatedFile(serverRoot + "/pair.txt", "there!");
        testing::writeDatedFile(local + "/kept.txt", "kept");
        testing::writeDatedFile(serverRoot + "/kept.txt", "kept");
        show(server.connection(), server.server().remotePath("sync"));
        // What is queued waits: these tests look at the queueing alone.
        root->pauseTransfers();
        EXPECT_TRUE(driver.runUntil([&] { return root->quiescent(); }));
        review = testing::reviewOf(*root);
        nodes = testing::nodesOf(review);
        selection = FolderSyncSelection(nodes, FolderSyncDirection::both);
    }

    testing::ServerConnection server{Server::openSsh};
    std::string serverRoot;
    SyncReview review;
    std::vector<FolderComparison::Node> nodes;
    FolderSyncSelection selection;
};

TEST_F(FolderSyncProofs, AnythingChangedSinceTheReviewQueuesAndCreatesNothing) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // Neither file is part of the selection, yet each change must stop the whole run. The first
    // rewrites the same text, so content alone would not reveal it; the second grows the file from
    // 4 to 5 bytes.
    const std::vector<Case> cases{
        {"a file nobody chose touched here",
         [&] {
             testing::writeDatedFile(local + "/kept.txt", "kept");
         }},
        {"a file nobody chose changed there",
         [&] {
             testing::writeDatedFile(serverRoot + "/kept.txt", "kept!");
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        each.change();
        // Captured after the change, so the comparison below sees what the run did and not what
        // the case did.
        const auto serverBefore = testing::treeContents(serverRoot);
        apply(review, selection);
        EXPECT_EQ(errorText(), changedText);
        EXPECT_TRUE(root->jobs().empty());
        EXPECT_TRUE(root->uploads().empty());
        EXPECT_FALSE(fs::exists(local + "/down"));
        EXPECT_EQ(testing::treeContents(serverRoot), serverBefore);
        // The cases share one pair of trees. Without a fresh review the next case would be refused
        // because of this change, and would prove nothing about its own.
        review = testing::reviewOf(*root);
    }
}

TEST_F(FolderSyncProofs, ARunAlreadyGoingOrAChangedWorkspaceIsRefusedAtOnce) {
    root->applySync(review, selection.actions);
    ASSERT_TRUE(root->preparingTransfers());
    EXPECT_FALSE(root->quiescent());
    // The second call is refused with an error but leaves the first run going, which then ends
    // normally and clears its token and both preparations.
    root->applySync(review, selection.actions);
    EXPECT_EQ(errorText(), refusedText);
    ASSERT_TRUE(driver.runUntil([&] { return ended(); }, 60s));
    EXPECT_EQ(root->preparingToken(), nullptr);
    EXPECT_EQ(root->downloadPreparation(), nullptr);
    EXPECT_EQ(root->uploadPreparation(), nullptr);

    SyncReview elsewhere = review;
    elsewhere.remote = elsewhere.remote.appending("down");
    // The same message is expected a second time, so the earlier one has to be cleared or it would
    // satisfy the check by itself.
    root->setError(std::nullopt);
    root->applySync(elsewhere, selection.actions);
    EXPECT_EQ(errorText(), refusedText);
    EXPECT_FALSE(root->preparingTransfers());
}

TEST_F(FolderSyncProofs, OnlySkipsCaptureAgainAndQueueNothing) {
    // An empty selection still starts a run, as apply asserts, so the folders are compared again
    // although there is nothing to queue.
    apply(review, FolderSyncSelection());
    EXPECT_EQ(errorText(), "none");
    EXPECT_TRUE(root->jobs().empty());
    EXPECT_TRUE(root->uploads().empty());
}

TEST_F(FolderSyncProofs, AOneSidedFileGetsSkipAndAVersionPairReplacesOnlyTheReviewedFile) {
    selection.choose(Action::upload, testing::nodeAt(review, "pair.txt"), nodes,
                     FolderSyncDirection::both);
    apply(review, selection);
    ASSERT_EQ(errorText(), "none");
    // One batch each for a.txt, up/u.txt and pair.txt. The map key joins directory and replacement
    // rule, so a.txt and pair.txt, which share a directory, stay apart as long as their rules
    // differ.
    ASSERT_EQ(root->uploads().size(), 3u);
    std::map<std::string, UploadBatch::ExistingFile> replacements;
    for (const UploadBatch& batch : root->uploads())
        replacements[batch.directory + " " + std::string(rawValue(*batch.plan->replacement))] =
            *batch.plan->replacement;
    const std::string parent =
        joined(RemotePath::absolute(server.server().remotePath("sync")), "/");
    EXPECT_TRUE(replacements.contains(parent + " " +
                                      std::string(rawValue(UploadBatch::ExistingFile::replace))));
    EXPECT_TRUE(replacements.contains(parent + "/up " +
                                      std::string(rawValue(UploadBatch::ExistingFile::skip))));
    // The local folder for down/ came first, mode 0700, then its file's record.
    struct stat status;
    // lstat does not follow a symbolic link, so the mode is that of the entry itself. The mask
    // drops the file type bits: a directory's 040700 becomes 0700.
    ASSERT_EQ(::lstat((local + "/down").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    ASSERT_EQ(root->jobs().size(), 1u);
    EXPECT_EQ(root->jobs().front().record.file.name(), "d.txt");
    EXPECT_TRUE(fs::is_directory(serverRoot + "/up"));
}

// The scripted FTP server: every listing of the synced folder "work" waits,
// so the test can act while the run is at a known step.
class SlowFolderSync : public FolderSyncTest {
protected:
    // The server is created here and not with the fixture because each test passes its own pauses,
    // keyed by folder name. Call this before anything that uses server or serverRoot, start
    // included.
    void serve(std::map<std::string, int> pauses) {
        testing::ScriptedFtpServer::Options options;
        options.listingPauses = std::move(pauses);
        server.emplace(options);
        serverRoot = server->rootFile("work");
        fs::create_directories(serverRoot);
    }
    Connection plainFTP() const {
        return Connection(TransferProtocol::ftp, server->host, server->port(),
                          server->account().user, server->account().password, true, std::nullopt,
                          false, FTPFilenameEncoding::automatic);
    }
    int listingsOf(const std::string& name) const {
        const std::string log = server->log();
        // The newline ends the name, so a search for "work" does not also count a folder whose
        // name merely begins that way.
        const std::string mark = "before listing " + name + "\n";
        int count = 0;
        for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
            ++count;
        return count;
    }
    // Applies the proposal; listedBefore counts the listings of name up to
    // the review.
    void start(const std::string& name) {
        // The count is taken after the review and before applying, so listings made by the panes
        // and the review are left out. If it stands at 3, a test waiting for two more goes on at
        // 5. Unlike apply, this returns while the run is still going, so that the test can
        // interfere.
        show(plainFTP(), "/work");
        review = testing::reviewOf(*root);
        listedBefore = listingsOf(name);
        nodes = testing::nodesOf(review);
        selection = FolderSyncSelection(nodes, FolderSyncDirection::both);
        root->setError(std::nullopt);
        root->applySync(review, selection.actions);
    }

    std::optional<testing::ScriptedFtpServer> server;
    std::string serverRoot;
    int listedBefore = 0;
    SyncReview review;
    std::vector<FolderComparison::Node> nodes;
    FolderSyncSelection selection;
};

TEST_F(SlowFolderSync,
       ANameTakenOnTheServerAfterTheSecondCaptureStopsTheFolderAndKeepsEarlierBatches) {
    serve({{"work", 800}});
    testing::writeDatedFile(local + "/a.txt", "a");
    testing::writeDatedFile(local + "/up/u.txt", "u");
    start("work");
    // The run's capture, then the listing before creating up/.
    ASSERT_TRUE(driver.runUntil([&] { return listingsOf("work") >= listedBefore + 2; }, 30s));
    // By now the run's own capture has matched the review, so the new folder is met as a taken
    // name when up/ is to be created, not as a changed source.
    fs::create_directories(serverRoot + "/up");
    ASSERT_TRUE(driver.runUntil([&] { return ended(); }, 30s));
    EXPECT_EQ(errorText(), existsText);
    // This is the batch of a.txt, queued before the run reached up/. Nothing may be put into the
    // folder that someone else made.
    ASSERT_EQ(root->uploads().size(), 1u);
    // The earlier batch is kept: waiting, or already taken up by the queue.
    const std::string kept = root->uploads().front().state;
    EXPECT_TRUE(kept == "Queued" || kept == "Uploading" || kept == "Completed") << kept;
    EXPECT_TRUE(
        root->transferQueue().entries().contains(testing::uploadKey(root->uploads().front().id)));
    EXPECT_FALSE(fs::exists(serverRoot + "/up/u.txt"));
}

TEST_F(SlowFolderSync, SleepStopsTheRunWithItsReasonAndKeepsWhatWasQueued) {
    serve({{"slow", 800}});
    testing::InjectedSources sources(folder.path());
    // Watching has to begin before the run does, so that the sleep notice reaches the root while
    // it is preparing.
    sources.watch(*root);
    testing::writeDatedFile(local + "/a.txt", "a");
    testing::writeDatedFile(serverRoot + "/slow/f.txt", "f");

    start("slow");
    // The run's capture, then the listing before f.txt's record.
    ASSERT_TRUE(driver.runUntil([&] { return listingsOf("slow") >= listedBefore + 2; }, 30s));
    sources.willSleep();
    ASSERT_TRUE(driver.runUntil([&] { return ended(); }, 30s));
    EXPECT_EQ(errorText(), sleepText);
    // Stopping undoes nothing: the batch of a.txt and the new local folder stay. f.txt has no
    // record, since the run ended during the listing that comes before it.
    EXPECT_EQ(root->uploads().size(), 1u);
    EXPECT_TRUE(fs::is_directory(local + "/slow"));
    EXPECT_TRUE(root->jobs().empty());
    EXPECT_EQ(root->preparingToken(), nullptr);
}

TEST_F(SlowFolderSync, CancellingQueuedDownloadsStopsTheRunSilently) {
    serve({{"slow", 800}});
    testing::writeDatedFile(serverRoot + "/slow/f.txt", "f");
    start("slow");
    ASSERT_TRUE(driver.runUntil([&] { return listingsOf("slow") >= listedBefore + 2; }, 30s));
    // f.txt is the only file to download and has no record yet, so cancelling must be offered on
    // account of the run itself, not of a waiting job.
    ASSERT_TRUE(root->canCancelQueuedDownloads());
    root->cancelQueued();
    ASSERT_TRUE(driver.runUntil([&] { return ended(); }, 30s));
    // Unlike sleep, a cancel asked for by the user leaves no message. The folder already created
    // stays, as it does there.
    EXPECT_EQ(errorText(), "none");
    EXPECT_TRUE(root->jobs().empty());
    EXPECT_TRUE(fs::is_directory(local + "/slow"));
}

} // namespace
} // namespace tervalane
