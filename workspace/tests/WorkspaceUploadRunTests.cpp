/*
 * Drives upload batches through a workspace model whose queue writes can be held or made to fail,
 * and compares the row in memory, the saved record and the queue entry after each step. UploadRuns
 * turns local items into batches and pauses, cancels or retries their runs, and RetriedUploads
 * does so against a server that refuses a store. UploadRecoveries writes an interrupted batch into
 * the store first, because the model reads it when the queue is restored, and then recovers it.
 * Work goes forward only while the driver runs the loop, so a test can act between a request and
 * its effect. The workspace's timers move only when a test advances them.
 */
#include "platform/FileSystem.h"
#include "store/FileIdentity.h"
#include "store/RecordKinds.h"
#include "store/StoreFailure.h"
#include "testing/ManualTimerSource.h"
#include "testing/PatternedBytes.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/ServerConnection.h"
#include "transfer/UploadRun.h"
#include "transfer/core/StagedUpload.h"
#include "transfer/core/UploadCheckpoints.h"
#include "transport/TervalaneError.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/QueueWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

// Upload batches taken from the queue and run, stopped, cancelled and
// retried, on a real store and queue against real servers.

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Pane = WorkspaceModel::Pane;
using Policy = UploadBatch::ExistingFile;
using FolderPolicy = UploadBatch::ExistingFolder;
using testing::Server;

// The tests compare these texts word for word with a row's details, so new wording in the
// workspace has to be repeated here.
constexpr const char* pausedDetail = "Paused. Saved upload recovery information is preserved.";
constexpr const char* stopUnsaved =
    "The upload stopped, but its final state could not be saved. Review it before resuming.";
// Shown as soon as a waiting row is cancelled. Once that cancel is saved, the row shows
// cancelledDetail instead.
constexpr const char* cancelledBeforeUpload =
    "Cancelled before upload. The batch can be reviewed and resumed.";

// Everything but the host is fixed, so two of these accounts differ in nothing else when their
// folders are compared.
Connection account(const std::string& host) {
    return Connection(TransferProtocol::ftp, host, 21, "user", "", true, std::nullopt, false,
                      FTPFilenameEncoding::automatic);
}

// A restored root showing a local folder with a small tree and a big file.
class UploadRuns : public testing::QueueWorkspaceTest {
protected:
    // The files are written before the folder is chosen, so the first local listing already has
    // the rows that upload() looks up by name.
    UploadRuns() {
        open(timers);
        restore();
        fs::create_directories(local + "/tree");
        testing::writeLocalFile(local + "/a.txt", "alpha");
        testing::writeLocalFile(local + "/tree/b.txt", "beta");
        testing::writeLocalFile(local + "/big.bin", big);
        // The fatal ASSERT macros return from the function and can't be used in a constructor, so
        // a failed choice is recorded here and the test body still runs.
        EXPECT_EQ(testing::LocalChoice(*root, local).outcome(driver), "success");
    }
    // Lets preparations, runs, listings and queue writes finish before the store calls are settled
    // and the members go. The result is dropped on purpose: a wait that runs out doesn't fail the
    // test by itself.
    ~UploadRuns() override {
        (void)driver.runUntil([&] {
            // Both activeUploads() and uploading() are asked: the first has an entry for each
            // launched batch, the second is what tells of a recovery like those further down.
            return !root->preparingTransfers() && root->activeUploads().empty() &&
                   !root->uploading() && !root->remoteBusy() && !root->localBusy() &&
                   root->transferQueue().writes() == 0;
        });
        testing::settleStoreCalls(driver, *root);
    }

    // An ASSERT that fails in here leaves only this function. The failure is recorded, but the
    // calling test goes on without a connection.
    void connect(Server kind) {
        server.emplace(kind);
        ASSERT_EQ(testing::connectTo(driver, *root, server->connection(), server->parent()),
                  nullptr);
        testing::settle(driver, *root);
    }
    // Prepares and admits one batch of the named local items into the
    // current server folder; its id. Held, the dispatcher leaves it waiting.
    Uuid upload(std::initializer_list<const char*> names, bool held = false) {
        // The selection works by row id, so names are turned into ids first. A name without a row
        // adds nothing, and a misspelt one shows up only later as a missing file or batch.
        std::set<std::string> ids;
        for (const char* name : names)
            for (const FileRow& row : root->localRows())
                if (row.name() == name)
                    ids.insert(row.id());
        root->setLocalSelection(std::move(ids));
        root->uploadSelected(std::nullopt, Policy::skip, std::nullopt, FolderPolicy::skip);
        // canUpload() is false while files are being changed, so the flag goes up after the
        // preparation has begun. It has to be up before the loop runs, or the dispatcher could
        // launch the batch as soon as it is admitted.
        if (held)
            root->setChangingFiles(true);
        EXPECT_TRUE(driver.runUntil([&] { return !root->preparingTransfers(); }));
        driver.drain();
        EXPECT_FALSE(root->uploads().empty());
        // With no row, back() would be undefined. A random id matches no batch, so the caller's
        // own checks fail instead.
        return root->uploads().empty() ? Uuid::random() : root->uploads().back().id;
    }
    // Gives the row the model holds now. Look it up again after the loop has run instead of
    // keeping the reference, since the list behind it can change.
    const UploadBatch& row(const Uuid& id) {
        // The qualified name is needed because upload(names) above hides the base class's
        // upload(id).
        const UploadBatch* found = QueueWorkspaceTest::upload(id);
        EXPECT_TRUE(found);
        // Gives the reference something to refer to when the row is missing and the failure has
        // been recorded.
        static const UploadBatch none;
        return found ? *found : none;
    }
    // Reads the record back from the store and not from the model, so a test can tell what was
    // saved from what is merely shown. A missing record is a failure and gives an empty batch.
    UploadBatch saved(const Uuid& id) {
        const std::optional<Bytes> payload = store().record(recordKind::upload, id.text());
        EXPECT_TRUE(payload);
        return payload ? nlohmann::ordered_json::parse(*payload).get<UploadBatch>() : UploadBatch{};
    }
    // Returns a copy, so what a test holds stays the same while the queue goes on changing. It is
    // empty when the queue has no entry under the batch's key.
    std::optional<TransferQueueEntry> entry(const Uuid& id) {
        auto found = root->transferQueue().entries().find(testing::uploadKey(id));
        if (found == root->transferQueue().entries().end())
            return std::nullopt;
        return found->second;
    }
    // Until the batch's run has sent some of the big file.
    void untilSending(const Uuid& id) {
        // A batch that hasn't been launched has no token yet, so the token is looked up afresh
        // each time the condition is asked. Waiting for sent bytes makes sure that the stop which
        // follows hits a transfer under way and not a connection being made.
        ASSERT_TRUE(driver.runUntil(
            [&] {
                auto token = root->activeUploads().find(id);
                return token != root->activeUploads().end() && token->second->sentBytes() > 0;
            },
            30s));
    }
    // Waits for the token to go, which can come later than the row's final state: a row may say
    // Paused while that pause is still being saved. Wait for this before reading the saved record.
    // It is true at once for a batch that was never launched.
    bool ended(const Uuid& id) {
        return driver.runUntil([&] { return !root->activeUploads().contains(id); }, 60s);
    }

    // Countdowns and speed samples happen only when a test advances this, while the servers and
    // the waits run in real time.
    testing::ManualTimerSource timers;
    const std::string local = folder.file("local");
    // 1 MiB is 16 times the limit of 64 KiB that the stopping tests set, which leaves ample time
    // to stop a run in the middle of the file.
    const std::string big = testing::patternedBytes(1024 * 1024, 7);
    // Empty until connect() is called, because each test picks its own kind of server.
    std::optional<testing::ServerConnection> server;
};

// The leading colons matter: inside this namespace a plain testing means tervalane::testing, and
// googletest is reached as ::testing.
class UploadRunsOnEachServer : public UploadRuns, public ::testing::WithParamInterface<Server> {};

// Follows one batch through all its states by listening to the model, then checks that the end of
// the run brought both windows' server listings up to date.
TEST_P(UploadRunsOnEachServer, ATreeGoesFromQueuedToCompletedAndEveryPaneOnTheServerIsListed) {
    connect(GetParam());
    // A second window on the same server folder. It starts no upload itself, so what it lists
    // later comes from the root's batch.
    WorkspaceModel& child = root->registerChild();
    ASSERT_EQ(testing::connectTo(driver, child, server->connection(), server->parent()), nullptr);
    testing::settle(driver, child);
    // Written after the local folder was listed. Only the folder tree is selected, and the
    // preparation finds this file when it walks it.
    testing::writeLocalFile(local + "/tree/big.bin", testing::patternedBytes(256 * 1024, 3));
    // The 256 KiB file is twice this limit, so the run lasts long enough for a speed to be
    // sampled.
    root->setBandwidthKiB(128);

    std::vector<std::string> states;
    double fastest = 0;
    QObject::connect(root.get(), &WorkspaceModel::uploadsChanged, [&] {
        for (const UploadBatch& batch : root->uploads()) {
            // The signal also comes for changes that leave the state alone, such as progress, so
            // repeats are folded: Queued, Uploading, Uploading, Completed is kept as three
            // entries.
            if (states.empty() || states.back() != batch.state)
                states.push_back(batch.state);
            if (batch.progress)
                fastest = std::max(fastest, batch.progress->bytesPerSecond());
        }
    });
    const Uuid id = upload({"a.txt", "tree"});
    ASSERT_TRUE(driver.runUntil(
        [&] {
            // The sampler ticks on the workspace's timers.
            timers.advance(250ms);
            return row(id).state == "Completed";
        },
        60s));
    ASSERT_TRUE(ended(id));
    // The whole sequence is compared, so a state shown for a moment in between would fail here
    // too.
    EXPECT_EQ(states, (std::vector<std::string>{"Queued", "Uploading", "Completed"}));
    EXPECT_GT(fastest, 0);
    // a.txt, tree/b.txt and tree/big.bin make three; the folder tree itself isn't counted.
    EXPECT_EQ(row(id).files, 3);
    EXPECT_EQ(root->error(), std::nullopt);
    EXPECT_EQ(testing::readLocalFile(server->server().rootFile("tree/b.txt")), "beta");
    EXPECT_TRUE(entry(id)->completedAt);

    // Nothing here asks for a refresh. Settling only lets the listings begun by the end of the run
    // arrive before the rows are read.
    for (WorkspaceModel* workspace : {root.get(), &child}) {
        testing::settle(driver, *workspace);
        std::vector<std::string> names;
        for (const FileRow& shown : workspace->remoteRows())
            names.push_back(shown.name());
        EXPECT_NE(std::ranges::find(names, "tree"), names.end());
        EXPECT_NE(std::ranges::find(names, "a.txt"), names.end());
    }
    EXPECT_TRUE(std::ranges::any_of(root->events(), [](const ConnectionEvent& event) {
        return event.action == ConnectionEvent::Action::completed;
    }));
}

// Runs the same flow once over SFTP and once over FTP with TLS, with nameOf naming the two
// instances.
INSTANTIATE_TEST_SUITE_P(Servers, UploadRunsOnEachServer,
                         ::testing::Values(Server::openSsh, Server::proftpdFtpWithTls),
                         testing::nameOf);

// Launches one batch into a chosen folder and asks whether a second one could start beside it, for
// pairs of hosts and folders.
TEST_F(UploadRuns, FoldersOfOneHostThatHoldEachOtherNeverRunTogether) {
    // Nothing starts by itself: the batches below are launched by hand.
    root->setChangingFiles(true);
    // High enough that the limit for one site never decides here, which leaves the folders as the
    // only ground for a refusal.
    root->setPerSiteLimit(8);
    // Makes a batch for the server's root folder and waits until it is admitted. The folder that
    // matters is set on copies later, so one pair of batches serves every case.
    const auto prepared = [&](const std::string& host) {
        auto token = CancellationToken::make();
        UploadBatch batch =
            UploadBatch::prepare({local + "/a.txt"}, local, RemotePath::root(), std::nullopt, false,
                                 account(host), store(), *token);
        driver.finish(root->enqueueUpload(batch, account(host), std::nullopt, false));
        return batch;
    };
    const UploadBatch running = prepared("h");
    const UploadBatch waiting = prepared("h");
    ASSERT_EQ(row(waiting.id).state, "Queued");

    struct Case {
        const char* runningHost;
        const char* runningFolder;
        const char* host;
        const char* folder;
        bool eligible;
    };
    // Hosts match without regard to case or a final dot, so H. is h, and folders match without
    // regard to case, so /A/b holds /a/B/c. Whole path parts are compared: /p/bc begins with /p/b
    // but isn't inside it. The root folder holds everything on its own host and nothing on
    // another, and p/b/c counts as /p/b/c. Either order is refused, whether the running folder is
    // the outer or the inner one.
    const Case cases[] = {
        {"h", "/A/b", "H.", "/a/B/c", false}, {"h", "/a/B/c", "H.", "/A/b", false},
        {"h", "/A/b", "h", "/a/b", false},    {"h", "/p/b", "h", "/p/bc", true},
        {"h", "/p/bc", "h", "/p/b", true},    {"h", "/", "h", "/z", false},
        {"h", "/z", "h", "/", false},         {"h", "/", "other", "/", true},
        {"h", "/p/b", "h", "p/b/c", false},
    };
    for (const Case& c : cases) {
        UploadBatch launched = running;
        launched.directory = c.runningFolder;
        root->launchUpload(launched, account(c.runningHost));
        // Host and folder are changed on a copy, so the waiting row in the model stays as it was
        // admitted for the next case.
        UploadBatch candidate = row(waiting.id);
        candidate.plan->endpoint.host = c.host;
        candidate.directory = c.folder;
        EXPECT_EQ(root->eligibleUpload(candidate), c.eligible)
            << c.runningHost << c.runningFolder << " " << c.host << c.folder;
        // The run has to be over before the next case, or its folder would go on blocking and the
        // answer would no longer be about the pair being tested.
        root->cancelUploadRow(running.id);
        ASSERT_TRUE(ended(running.id));
    }

    // With nothing running the batch is eligible. That makes the pending retry the one thing that
    // can explain the refusal at the end.
    UploadBatch candidate = row(waiting.id);
    candidate.directory = "/free";
    EXPECT_TRUE(root->eligibleUpload(candidate)) << "nothing runs";
    ASSERT_TRUE(root->scheduleRetry(waiting.id, account("h"),
                                    std::make_exception_ptr(TervalaneError::network(28, 0))));
    EXPECT_FALSE(root->eligibleUpload(candidate)) << "a retry is pending";
}

// A pause of the whole queue stops the run but keeps the batch in its waiting place, so resuming
// the queue is enough to start it again, with no recovery by the user.
TEST_F(UploadRuns, PausingAllMidFileKeepsTheBatchWaitingUntilTheQueueResumes) {
    connect(Server::openSsh);
    root->setBandwidthKiB(64);
    const Uuid id = upload({"big.bin"});
    untilSending(id);
    root->pauseTransfers();
    ASSERT_TRUE(ended(id));
    EXPECT_EQ(row(id).state, "Paused");
    EXPECT_EQ(row(id).details, pausedDetail);
    EXPECT_EQ(saved(id).state, "Paused");
    EXPECT_TRUE(root->waitingUploads().contains(id)) << "kept while the queue is paused";
    EXPECT_EQ(root->error(), std::nullopt);
    EXPECT_EQ(root->events().back().action, ConnectionEvent::Action::paused);

    // Lifts the limit so that the rest of the file arrives within the wait.
    root->setBandwidthKiB(0);
    root->togglePause();
    ASSERT_TRUE(driver.runUntil([&] { return row(id).state == "Completed"; }, 60s))
        << row(id).details;
    ASSERT_TRUE(ended(id));
    // Comparing the whole content shows that the part sent after the pause joins the earlier part
    // without a gap or a repeat.
    EXPECT_EQ(testing::readLocalFile(server->server().rootFile("big.bin")), big);
}

// A stopped batch that has no waiting place can only go on through recoverUpload(), which also has
// to clear a retry left over from before.
TEST_F(UploadRuns, RecoveringAPlannedBatchQueuesItAgainWithAFreshRetryCount) {
    connect(Server::openSsh);
    root->setBandwidthKiB(64);
    const Uuid id = upload({"big.bin"});
    untilSending(id);
    // Stopped without pausing the queue: nothing keeps it waiting.
    root->stopActiveUploads(TransferQueueIntent::paused);
    ASSERT_TRUE(ended(id));
    ASSERT_EQ(row(id).state, "Paused");
    EXPECT_FALSE(root->waitingUploads().contains(id));
    // Gives the batch a countdown and an attempt, so that the checks at the end have something to
    // find cleared.
    ASSERT_TRUE(root->scheduleRetry(id, server->connection(),
                                    std::make_exception_ptr(TervalaneError::network(28, 0))));
    EXPECT_FALSE(root->canRecover(row(id))) << "while the end lists the server folder";
    testing::settle(driver, *root);
    EXPECT_TRUE(root->canRecover(row(id)));

    root->setBandwidthKiB(0);
    // Time is never advanced in this test, so the completion comes from this call and not from the
    // countdown armed above.
    root->recoverUpload(row(id));
    ASSERT_TRUE(driver.runUntil([&] { return row(id).state == "Completed"; }, 60s))
        << row(id).details;
    ASSERT_TRUE(ended(id));
    EXPECT_FALSE(root->retryArmed(id));
    EXPECT_EQ(root->retryAttempts(id), 0);
    EXPECT_FALSE(root->canRecover(row(id))) << "completed";
    EXPECT_EQ(testing::readLocalFile(server->server().rootFile("big.bin")), big);
}

// The cancel is asked for at once but takes effect as the run winds down, so the request is
// checked first and the outcome after the end.
TEST_F(UploadRuns, CancellingARunningRowStopsItsTransfer) {
    connect(Server::proftpdFtpWithTls);
    root->setBandwidthKiB(64);
    const Uuid id = upload({"big.bin"});
    untilSending(id);
    root->cancelUploadRow(id);
    // The reason for the stop is kept while the run winds down, which lets its end be recorded as
    // a cancel and not a pause. It is gone once the run has ended.
    EXPECT_EQ(root->uploadStop(id), TransferQueueIntent::cancelled);
    ASSERT_TRUE(ended(id));
    EXPECT_EQ(row(id).state, "Cancelled");
    EXPECT_EQ(row(id).details, cancelledDetail);
    EXPECT_EQ(saved(id).state, "Cancelled");
    EXPECT_EQ(entry(id)->desired, TransferQueueIntent::cancelled);
    EXPECT_EQ(root->error(), std::nullopt) << "the cancel itself shows nothing";
    EXPECT_EQ(root->uploadStop(id), std::nullopt);
    // Part of the file had been sent, yet nothing may appear under its final name.
    EXPECT_FALSE(fs::exists(server->server().rootFile("big.bin")));
}

// Two stops overlap here: the pause is still being written when the cancel comes. The later
// request must win in the row and in the record.
TEST_F(UploadRuns, ACancelWhileThePauseIsBeingSavedIsSavedAfterIt) {
    connect(Server::openSsh);
    root->setBandwidthKiB(64);
    const Uuid id = upload({"big.bin"});
    untilSending(id);
    // Holds the queue's writes from here on, so the pause can't be saved and the run can't finish
    // its end.
    queueStore->gate.close();
    root->pauseTransfers();
    // The run stopped; its end waits for the held pause.
    ASSERT_TRUE(driver.runUntil([&] { return row(id).state == "Paused"; }, 30s));
    // Lets everything that doesn't depend on the held write run first, so the cancel really meets
    // an end that is waiting for the store.
    driver.drain();
    root->cancelUploadRow(id);
    queueStore->gate.open();
    ASSERT_TRUE(ended(id));
    EXPECT_EQ(row(id).state, "Cancelled");
    EXPECT_EQ(saved(id).state, "Cancelled");
    // A pause alone would have kept the waiting place, as the test of pausing mid file shows; the
    // cancel must give it up.
    EXPECT_FALSE(root->waitingUploads().contains(id));
}

// Covers the short time in which a batch is already shown as uploading but its run hasn't begun.
TEST_F(UploadRuns, APauseBetweenLaunchAndStartEndsPausedWithItsConnection) {
    connect(Server::openSsh);
    const Uuid id = upload({"a.txt"}, true);
    ASSERT_EQ(row(id).state, "Queued");
    root->setChangingFiles(false);
    // Launches the batch within this call: the row says Uploading although the loop hasn't run
    // since. The pause that follows therefore comes before any of the file is sent.
    root->pump();
    ASSERT_EQ(row(id).state, "Uploading");
    root->pauseTransfers();
    ASSERT_TRUE(ended(id));
    EXPECT_EQ(row(id).state, "Paused");
    EXPECT_EQ(row(id).details, pausedDetail);
    EXPECT_TRUE(root->waitingUploads().contains(id));
    EXPECT_FALSE(fs::exists(server->server().rootFile("a.txt")));
}

// When the outcome of a stop can't be written, the row asks for a review and the queue is paused,
// so nothing else starts while memory and store disagree.
TEST_F(UploadRuns, AStopTheStoreRefusesPausesTheQueueForReview) {
    connect(Server::openSsh);
    const Uuid id = upload({"a.txt"}, true);
    root->setChangingFiles(false);
    root->pump();
    ASSERT_EQ(row(id).state, "Uploading");
    auto raw = rawDatabase();
    // SQLite triggers abort writes of upload records only, and other kinds of record are still
    // accepted. Both INSERT and UPDATE are covered, so it doesn't matter which of them the save
    // uses.
    for (const char* event : {"INSERT", "UPDATE"})
        raw->execute(std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event +
                     " ON records WHEN NEW.kind='upload' BEGIN SELECT RAISE(ABORT,'injected'); "
                     "END");
    root->stopActiveUploads(TransferQueueIntent::paused);
    ASSERT_TRUE(ended(id));
    EXPECT_TRUE(root->queuePaused());
    // The need for a review is saved as well, not just shown in this window.
    EXPECT_EQ(stored("QueueRecoveryNeedsReview"), platform::PropertyListValue(true));
    EXPECT_EQ(row(id).state, "Needs Review");
    EXPECT_EQ(row(id).details, stopUnsaved);
    EXPECT_TRUE(root->error());
    // The last write that went through said Queued, although the row has shown Uploading since
    // then.
    EXPECT_EQ(saved(id).state, "Queued") << "the record keeps what it held";
}

// Follows one cancel of a waiting row from the moment it is shown until it is saved, then makes
// sure that no retry brings the batch back.
TEST_F(UploadRuns, CancellingAWaitingRowShowsItAtOnceAndDropsItsRetry) {
    connect(Server::openSsh);
    const Uuid id = upload({"a.txt"}, true);
    ASSERT_TRUE(root->scheduleRetry(id, server->connection(),
                                    std::make_exception_ptr(TervalaneError::network(28, 0))));
    // With the write held, the checks that follow see the row as it is between the request and its
    // saving.
    queueStore->gate.close();
    root->cancelUploadRow(id);
    EXPECT_EQ(row(id).state, "Cancelled");
    EXPECT_EQ(row(id).details, cancelledBeforeUpload);
    EXPECT_TRUE(root->savingQueueRow(id));
    EXPECT_FALSE(root->retryArmed(id));
    EXPECT_FALSE(root->waitingUploads().contains(id));
    EXPECT_FALSE(root->canCancelQueuedUploads());

    // A second cancel while the first is saved asks for nothing more.
    ASSERT_TRUE(driver.runUntil([&] { return queueStore->gate.waiting() > 0; }));
    root->cancelUploadRow(id);
    root->cancelQueuedUploads();
    queueStore->gate.open();
    ASSERT_TRUE(driver.runUntil([&] { return !root->savingQueueRow(id); }));
    // Three cancels were asked for, two for the row and one for all queued uploads, and the store
    // must have been asked to change the intent just once.
    const auto calls = queueStore->calls();
    EXPECT_EQ(std::ranges::count_if(
                  calls, [](const std::string& call) { return call.starts_with("intent "); }),
              1);
    // The text has changed from the one shown at once to the one for a saved cancel.
    EXPECT_EQ(row(id).details, cancelledDetail);
    EXPECT_EQ(saved(id).state, "Cancelled");
    EXPECT_EQ(entry(id)->desired, TransferQueueIntent::cancelled);

    // Takes away what else could hold the batch back: files are no longer changing, and ten
    // seconds are well past a first retry's countdown of two.
    root->setChangingFiles(false);
    timers.advance(10s);
    root->pump();
    driver.drain();
    EXPECT_TRUE(root->activeUploads().empty()) << "the dropped retry never launches it";
    EXPECT_EQ(row(id).state, "Cancelled");
}

// At this point no row exists, just a preparation whose admission is held, and cancelling the
// queued uploads has to reach that too.
TEST_F(UploadRuns, CancellingQueuedUploadsStopsAPreparationToo) {
    connect(Server::openSsh);
    std::set<std::string> ids;
    for (const FileRow& shown : root->localRows())
        if (shown.name() == "tree")
            ids.insert(shown.id());
    root->setLocalSelection(std::move(ids));
    queueStore->gate.close();
    root->uploadSelected(std::nullopt, Policy::skip, std::nullopt, FolderPolicy::skip);
    ASSERT_TRUE(driver.runUntil([&] { return queueStore->gate.waiting() > 0; }));
    EXPECT_TRUE(root->canCancelQueuedUploads()) << "the preparation";
    root->cancelQueuedUploads();
    // The flag marks the stop as the user's own wish. Once it is set there is nothing left to
    // cancel, so the command goes off again.
    EXPECT_TRUE(root->uploadPreparation()->cancelledByUser);
    EXPECT_FALSE(root->canCancelQueuedUploads());
    queueStore->gate.open();
    ASSERT_TRUE(driver.runUntil([&] { return !root->preparingTransfers(); }));
    // The held admission still goes through when the gate opens. The batch appears as a row and
    // ends cancelled without being launched.
    ASSERT_TRUE(driver.runUntil(
        [&] { return !root->uploads().empty() && root->uploads().front().state == "Cancelled"; }));
    EXPECT_EQ(root->uploads().front().details, "Cancelled before the upload started.");
    EXPECT_TRUE(root->activeUploads().empty());
}

// Has the same outcome as a refused stop of a running batch, reached here without a run.
TEST_F(UploadRuns, AFailedCancelOfAWaitingRowPausesTheQueueForReview) {
    connect(Server::openSsh);
    const Uuid id = upload({"a.txt"}, true);
    // Set after the admission has been saved, so the write that fails is the cancel's.
    queueStore->failNext();
    root->cancelUploadRow(id);
    ASSERT_TRUE(driver.runUntil([&] { return !root->savingQueueRow(id); }));
    EXPECT_TRUE(root->queuePaused());
    EXPECT_EQ(row(id).state, "Needs Review");
    EXPECT_EQ(row(id).details, stopUnsaved);
    EXPECT_EQ(root->error(), StoreFailure(StoreFailure::Case::database).description());
    root->setChangingFiles(false);
}

// A plain FTP server that refuses the first store with 426.
class RetriedUploads : public UploadRuns {
protected:
    // Runs after the UploadRuns constructor, so the local folder is already shown. The connection
    // can be built only once the server exists, because the server provides the port and the
    // account.
    RetriedUploads() {
        scripted.emplace(testing::ScriptedFtpServer::Options{
            .replies = {{"STOR", "426 Connection closed; transfer aborted.", 1}}});
        ftp = Connection(TransferProtocol::ftp, scripted->host, scripted->port(),
                         scripted->account().user, scripted->account().password, true, std::nullopt,
                         false, FTPFilenameEncoding::automatic);
        // The last number in the reply above limits it to one STOR, so the second attempt gets
        // through.
        EXPECT_EQ(testing::connectTo(driver, *root, *ftp, RemotePath::root()), nullptr);
        testing::settle(driver, *root);
    }
    // Until the run's failure has been stored and the batch queued again.
    void untilRetrying(const Uuid& id) {
        // The retry is armed before the batch's new admission is saved. Tests that read the record
        // wait for ended() as well.
        ASSERT_TRUE(driver.runUntil([&] { return root->retryArmed(id); }, 30s)) << row(id).details;
    }

    std::optional<testing::ScriptedFtpServer> scripted;
    std::optional<Connection> ftp;
};

// A passing server failure leads to a countdown and not to an error: the run ends, the batch is
// admitted again and the timer starts it.
TEST_F(RetriedUploads, AnAbortedStoreIsQueuedAgainAndRunsWhenItsCountdownEnds) {
    const Uuid id = upload({"a.txt"});
    untilRetrying(id);
    ASSERT_TRUE(ended(id));
    // Kept from before the second run, so that a failure message can show why the first one
    // stopped.
    const std::string text = saved(id).details;
    EXPECT_EQ(saved(id).state, "Queued") << "admitted again";
    EXPECT_EQ(row(id).state, "Queued");
    // The countdown comes first and the server's own reason follows, so the row shows when it goes
    // on and why it stopped.
    EXPECT_TRUE(row(id).details.starts_with("Retry in 2 seconds. ")) << row(id).details;
    EXPECT_NE(row(id).details.find("426"), std::string::npos) << row(id).details;
    EXPECT_EQ(root->error(), std::nullopt);

    // Exactly the two seconds shown, with no pump() call, so the countdown itself must launch the
    // batch.
    timers.advance(2s);
    ASSERT_TRUE(driver.runUntil([&] { return row(id).state == "Completed"; }, 30s))
        << row(id).details << " / " << text;
    ASSERT_TRUE(ended(id));
    EXPECT_EQ(testing::readLocalFile(scripted->rootFile("a.txt")), "alpha");
    // A completed run clears the count, so a later failure wouldn't start with a longer history.
    EXPECT_EQ(root->retryAttempts(id), 0);
}

// The run has failed and its retry is armed, but the batch isn't back in the queue yet. A cancel
// in this gap must also drop the retry, or the countdown would launch a cancelled batch.
TEST_F(RetriedUploads, ACancelDuringTheReadmissionEndsTheBatchCancelled) {
    // The preparation's admission goes through; the retry's is held.
    queueStore->gate.close();
    // Lets a single write pass the closed gate; the next one is held until it opens.
    queueStore->gate.step();
    const Uuid id = upload({"a.txt"});
    ASSERT_TRUE(driver.runUntil(
        [&] { return root->retryArmed(id) && queueStore->gate.waiting() > 0; }, 30s));
    root->cancelUploadRow(id);
    queueStore->gate.open();
    ASSERT_TRUE(ended(id));
    EXPECT_EQ(row(id).state, "Cancelled");
    EXPECT_EQ(saved(id).state, "Cancelled");
    EXPECT_FALSE(root->retryArmed(id));
    EXPECT_FALSE(root->waitingUploads().contains(id));
    EXPECT_EQ(root->error(), std::nullopt);
}

// Ends a delivery at the checkpoint before its rename.
struct StoppedBeforePublishing {};

// A batch without a plan whose one staged file on proftpd (FTP with TLS,
// whose listings identify files) was verified and cut off before its
// rename, written into the store before the queue is restored.
class UploadRecoveries : public testing::QueueWorkspaceTest {
protected:
    // Opens the workspace without restoring its queue, since the batch has to be in the store
    // first. interrupted() writes it and then restores.
    UploadRecoveries() {
        open(timers);
        fs::create_directories(local);
    }
    // A recovery belongs to the window that began it, so the child windows are waited for as well
    // as the root.
    ~UploadRecoveries() override {
        (void)driver.runUntil([&] {
            return !root->uploading() && !root->remoteBusy() && !root->localBusy() &&
                   root->transferQueue().writes() == 0 &&
                   std::ranges::all_of(root->childWindows(), [](const auto& child) {
                       return !child.second->uploading() && !child.second->remoteBusy();
                   });
        });
        testing::settleStoreCalls(driver, *root);
    }

    // The interrupted batch of a.txt, stored; restores the queue and connects.
    UploadBatch interrupted(bool singleFile, bool publishing = false) {
        const std::string path = local + "/a.txt";
        testing::writeLocalFile(path, contents);
        // Saved with the batch, so the recovery can tell whether the local file is still the one
        // that was sent.
        const FileIdentity identity = FileIdentity::atPath(path);
        // The global name is needed because a plain open would find the fixture's own open().
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::optional<StagedUpload> staged;
        try {
            StagedUpload::deliver(
                server.parent(), "a.txt", std::nullopt, false, server.connection(), fd,
                std::int64_t(contents.size()), *CancellationToken::make(), [] {},
                [&](const StagedUpload& record, bool publishing) {
                    // Each checkpoint hands over the current record and the latest is kept, so the
                    // batch is saved with what was known just before the rename.
                    staged = record;
                    // This publishing is the checkpoint's and hides the function's parameter of
                    // the same name. The parameter only decides which mark is saved with the
                    // recovery below; the delivery is always cut off at the same point.
                    if (publishing)
                        throw StoppedBeforePublishing{};
                });
            // A normal return would mean that the file had been renamed into place and there was
            // nothing left to recover.
            ADD_FAILURE() << "the delivery published";
        } catch (const StoppedBeforePublishing&) {
        }
        ::close(fd);
        EXPECT_TRUE(staged);
        UploadBatch batch;
        batch.id = Uuid::random();
        batch.created = Date::now();
        batch.site = server.connection().host();
        batch.directory = displayPath(server.parent());
        batch.state = "Needs Review";
        batch.details = "The connection was lost.";
        // Counts the files finished before the cut. Recovering a.txt adds one, so 0 becomes 1 and
        // 4 becomes 5.
        batch.files = singleFile ? 0 : 4;
        batch.recovery = UploadRecovery{TransferRecord::Endpoint(server.connection()),
                                        FolderGrant::create(local),
                                        {"a.txt"},
                                        identity,
                                        std::int64_t(contents.size()),
                                        staged.value_or(StagedUpload({}, {}, {})),
                                        publishing,
                                        singleFile};
        nlohmann::ordered_json json;
        to_json(json, batch);
        // Has to come before restore(), which reads the stored batches into the model.
        putUpload(batch.id, json);
        restore();
        EXPECT_EQ(testing::connectTo(driver, *root, server.connection(), server.parent()), nullptr);
        testing::settle(driver, *root);
        return batch;
    }
    const UploadBatch& row(const Uuid& id) {
        const UploadBatch* found = upload(id);
        EXPECT_TRUE(found);
        static const UploadBatch none;
        return found ? *found : none;
    }
    UploadBatch saved(const Uuid& id) {
        const std::optional<Bytes> payload = store().record(recordKind::upload, id.text());
        EXPECT_TRUE(payload);
        return payload ? nlohmann::ordered_json::parse(*payload).get<UploadBatch>() : UploadBatch{};
    }
    // Tells whether the recovery came to an end, not whether it succeeded. The check right after
    // the call matters: the wait for uploading() to be false would also be satisfied by a recovery
    // that never started.
    bool recovered(WorkspaceModel& workspace, const Uuid& id) {
        workspace.recoverUpload(row(id));
        EXPECT_TRUE(workspace.uploading()) << "a recovery ran";
        return driver.runUntil([&] { return !workspace.uploading(); }, 60s);
    }
    // Lists everything in the server folder, so a staged file left behind would be seen too. The
    // names are sorted because a directory iterator gives no fixed order.
    std::vector<std::string> serverNames() {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(server.server().rootFile("")))
            names.push_back(item.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    testing::ManualTimerSource timers;
    // Links in the temporary folder's path are resolved first, so the saved folder grant holds the
    // real path.
    const std::string local = platform::realPath(folder.path()) + "/local";
    const std::string contents = testing::patternedBytes(100'000, 5);
    testing::ServerConnection server{Server::proftpdFtpWithTls};
};

TEST_F(UploadRecoveries, OnlyAStoppedBatchOfTheConnectedServerIsOfferedWhileIdle) {
    const UploadBatch batch = interrupted(true);
    struct Case {
        const char* what;
        std::function<void(UploadBatch&)> change;
        bool recoverable;
    };
    const Connection other = testing::ftpConnection();
    // The first eight cases alter a copy of the row and the last two the window itself, so state,
    // endpoint and idleness are each tested alone.
    const Case cases[] = {
        {"needing review", [](UploadBatch&) {}, true},
        {"paused", [](UploadBatch& b) { b.state = "Paused"; }, true},
        {"cancelled", [](UploadBatch& b) { b.state = "Cancelled"; }, true},
        {"queued", [](UploadBatch& b) { b.state = "Queued"; }, false},
        {"uploading", [](UploadBatch& b) { b.state = "Uploading"; }, false},
        {"completed", [](UploadBatch& b) { b.state = "Completed"; }, false},
        {"without an endpoint", [](UploadBatch& b) { b.recovery.reset(); }, false},
        {"of another server",
         [&](UploadBatch& b) { b.recovery->endpoint = TransferRecord::Endpoint(other); }, false},
        {"while a file operation runs", [&](UploadBatch&) { root->setChangingFiles(true); }, false},
        {"while the server folder is listed", [&](UploadBatch&) { root->refresh(Pane::remote); },
         false},
    };
    for (const Case& c : cases) {
        UploadBatch changed = row(batch.id);
        c.change(changed);
        EXPECT_EQ(root->canRecover(changed), c.recoverable) << c.what;
        // Undoes what the last two cases do to the window; settling ends the listing, so the next
        // case starts idle.
        root->setChangingFiles(false);
        testing::settle(driver, *root);
    }
    root->disconnect();
    EXPECT_FALSE(root->canRecover(row(batch.id))) << "without a connection";
}

// The recovery publishes the staged file without a batch plan. How the batch ends depends on
// whether that file was all of it.
TEST_F(UploadRecoveries, AVerifiedStageIsPublishedAndEndsTheBatchByItsSize) {
    struct Case {
        bool singleFile;
        bool publishing;
        const char* state;
        std::string details;
        std::int64_t files;
    };
    // A batch of one file goes from 0 to 1 and is complete. The larger one goes from 4 to 5 but
    // stays for review, since the recovery knows only the file that was cut off.
    const Case cases[] = {
        {true, false, "Completed", "Recovered and verified a.txt", 1},
        // Cut off right after the publishing mark was saved.
        {true, true, "Completed", "Recovered and verified a.txt", 1},
        {false, false, "Needs Review",
         "Recovered a.txt. Review the remaining items in the original batch.", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.details + (c.publishing ? " publishing" : ""));
        const UploadBatch batch = interrupted(c.singleFile, c.publishing);
        ASSERT_TRUE(root->canRecover(row(batch.id)));
        ASSERT_TRUE(recovered(*root, batch.id));
        EXPECT_EQ(row(batch.id).state, c.state);
        EXPECT_EQ(row(batch.id).details, c.details);
        EXPECT_EQ(row(batch.id).files, c.files);
        // Without its recovery the batch has no endpoint left and isn't offered for recovery
        // again.
        EXPECT_FALSE(row(batch.id).recovery);
        EXPECT_EQ(saved(batch.id).state, c.state);
        EXPECT_EQ(root->error(), std::nullopt);
        EXPECT_EQ(serverNames(), std::vector<std::string>{"a.txt"}) << "no stage, no copy";
        EXPECT_EQ(testing::readLocalFile(server.server().rootFile("a.txt")), contents);
        EXPECT_EQ(root->legacyUploadID(), std::nullopt);
        // Puts everything back for the next case, beginning with the published file, which would
        // otherwise already be there when a.txt is delivered again.
        fs::remove(server.server().rootFile("a.txt"));
        testing::settle(driver, *root);
        testing::settleStoreCalls(driver, *root);
        // The model goes first, then the store, then the folder on disk, so nothing is still using
        // the files when they are removed. The next interrupted() call restores the queue.
        root.reset();
        queueStore.reset();
        fs::remove_all(folder.file("workspace"));
        open(timers);
    }
}

TEST_F(UploadRecoveries, ChangedStagedBytesLeaveTheBatchForReviewWithTheReason) {
    const UploadBatch batch = interrupted(true);
    const std::string stage = server.server().rootFile(batch.recovery->remote.stage());
    std::string changed = contents;
    // Flips one bit in the middle of the 100,000 bytes. The size stays the same, so only a check
    // of the content can notice it.
    changed[50'000] ^= 1;
    testing::writeLocalFile(stage, changed);
    ASSERT_TRUE(recovered(*root, batch.id));
    EXPECT_EQ(row(batch.id).state, "Needs Review");
    ASSERT_TRUE(root->error());
    EXPECT_EQ(row(batch.id).details, *root->error());
    // Unlike after a success, the recovery information stays in the record.
    EXPECT_TRUE(saved(batch.id).recovery) << "kept for another try";
    EXPECT_FALSE(fs::exists(server.server().rootFile("a.txt")));
}

// The recovery does start, and the paused queue then stops it. Nobody cancelled the batch, so it
// ends in review with the reason shown, not as cancelled.
TEST_F(UploadRecoveries, APausedQueueStopsTheRecoveryForReview) {
    const UploadBatch batch = interrupted(true);
    root->setQueuePaused(true);
    ASSERT_TRUE(recovered(*root, batch.id));
    const std::string cancelled = TervalaneError(TervalaneError::Case::cancelled).description();
    EXPECT_EQ(cancelled, "The operation was cancelled.");
    EXPECT_EQ(row(batch.id).state, "Needs Review");
    EXPECT_EQ(row(batch.id).details, cancelled);
    EXPECT_EQ(root->error(), cancelled);
    EXPECT_FALSE(fs::exists(server.server().rootFile("a.txt")));
}

// The root's stop has to reach a recovery that runs in another window. As the reason is a cancel,
// the batch ends Cancelled and neither window shows an error.
TEST_F(UploadRecoveries, CancellingAllUploadsEndsAChildWindowsRecoveryQuietly) {
    const UploadBatch batch = interrupted(true);
    WorkspaceModel& child = root->registerChild();
    ASSERT_EQ(testing::connectTo(driver, child, server.connection(), server.parent()), nullptr);
    testing::settle(driver, child);
    child.recoverUpload(row(batch.id));
    // Names the batch that this window is recovering, which shows that the recovery is under way
    // before it is stopped.
    ASSERT_EQ(child.legacyUploadID(), batch.id);
    root->stopActiveUploads(TransferQueueIntent::cancelled);
    // The token is cancelled within the call, before the loop runs again.
    EXPECT_TRUE(child.uploadToken()->isCancelled());
    ASSERT_TRUE(driver.runUntil([&] { return !child.uploading(); }, 60s));
    EXPECT_EQ(row(batch.id).state, "Cancelled");
    EXPECT_EQ(saved(batch.id).state, "Cancelled");
    EXPECT_EQ(child.error(), std::nullopt);
    EXPECT_EQ(root->error(), std::nullopt);
    // The stop request is cleared with the end, so it can't affect a later run of the same batch.
    EXPECT_EQ(root->uploadStop(batch.id), std::nullopt);
}

} // namespace
} // namespace tervalane
