/*
 * Drives the queue commands of a root WorkspaceModel and compares its rows, the coordinator's
 * mirrored entries and the stored database rows. Fixtures open the database and restore before any
 * command runs; what the restore should bring back is planted between those two calls. Commands
 * may show their effect in the model first and write it later, so tests pump the driver until the
 * writes are done before reading the store. Two switches hold a moment still:
 * setChangingFiles(true) keeps waiting transfers from starting, and closing the gate of queueStore
 * holds back the coordinator's writes.
 */
#include "store/TransferQueueFailure.h"
#include "testing/PatternedBytes.h"
#include "testing/ServerConnection.h"
#include "workspace/DownloadStopTexts.h"
#include "workspace/tests/NavigationTesting.h"
#include "workspace/tests/PlannedDownloads.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

// Steering the queue: order and priority of waiting transfers, cancelling
// running and waiting ones, clearing finished rows and the diagnostics file,
// on real workspace databases and against OpenSSH.

namespace tervalane {
namespace {

using Row = DownloadJob::State;
using Record = TransferRecord::State;
using Intent = TransferQueueIntent;
using Priority = TransferQueuePriority;

// Downloads waiting in the queue, held there by a file operation.
class QueueControlTest : public testing::QueueWorkspaceTest {
protected:
    // The hold is set before a test admits anything, so whatever waiting() adds stays queued
    // instead of going off to connect.
    QueueControlTest() {
        open();
        restore();
        root->setChangingFiles(true);
    }
    // Saves a queued record, admits it and returns the key the queue commands take. New entries
    // join the back of the normal group, so admitting a, b and c gives that order. The name must
    // be new within the test, since it is the lookup key in both maps.
    TransferQueueID waiting(const std::string& name) {
        TransferRecord record = testing::downloadRecord(Uuid::random(), Record::queued);
        record.localName = name;
        store().saveTransfer(record);
        auto preparation =
            std::make_shared<TransferPreparation>(CancellationToken::make(), std::nullopt);
        // finish() runs the admission to its end, so callers can read the stored entry as soon as
        // waiting() returns.
        driver.finish(root->didAdmit(record, testing::ftpConnection(), preparation));
        names[record.id] = name;
        keys[name] = testing::downloadKey(record.id);
        return keys[name];
    }
    // Lets the command's task start and the coordinator finish its writes.
    void settle() {
        // Before the command's task has started, ordering() is false and writes() is 0, so the
        // wait below would be satisfied too early. Draining first gives the task its start.
        driver.drain();
        ASSERT_TRUE(driver.runUntil([&] {
            return !root->transferQueue().ordering() && root->transferQueue().writes() == 0;
        }));
    }
    // The names of one priority in the order the database holds.
    std::vector<std::string> stored(Priority priority) {
        // Pairs put the order number first, so sorting them sorts by queue order and falls back on
        // the name for equal orders. With a at order 3 and b at order 1 the result is b, a. Names
        // without a stored entry are left out.
        std::vector<std::pair<std::int64_t, std::string>> found;
        for (const auto& [name, key] : keys) {
            const std::optional<TransferQueueEntry> entry = store().queueEntry(key);
            if (entry && entry->priority == priority)
                found.emplace_back(entry->order, name);
        }
        std::ranges::sort(found);
        std::vector<std::string> sequence;
        for (const auto& [order, name] : found)
            sequence.push_back(name);
        return sequence;
    }
    // The same kind of list as stored(), but over all priorities and taken from the model. at()
    // throws for an item that waiting() did not create, so a stray row fails the test.
    std::vector<std::string> listed() {
        std::vector<std::string> sequence;
        for (const TransferQueueItem& item : root->pendingQueueItems())
            sequence.push_back(names.at(item.id.id));
        return sequence;
    }

    // Two directions of one relation: names turns a record's ID back into its name for listed(),
    // keys turns a name into the key for commands and store lookups.
    std::map<Uuid, std::string> names;
    std::map<std::string, TransferQueueID> keys;
};

// Runs a table of moves on one queue, each step starting from the order the step before it left.
// Refused moves are in the table too and expect unchanged lists.
TEST_F(QueueControlTest, MovesStayWithinTheirPriorityAndReachTheDatabase) {
    for (const char* name : {"a", "b", "c", "h1", "h2", "l"})
        waiting(name);
    // Each change is settled before the next one, so h1 is already in the high group when h2
    // arrives and lands behind it.
    root->setPendingPriority(keys["h1"], Priority::high);
    settle();
    root->setPendingPriority(keys["h2"], Priority::high);
    settle();
    root->setPendingPriority(keys["l"], Priority::low);
    settle();
    ASSERT_EQ(stored(Priority::high), (std::vector<std::string>{"h1", "h2"}));
    // l is alone in the low group, so there is no other place for it. The first three steps below
    // ask for such moves all the same.
    EXPECT_FALSE(root->canMovePendingTransfer(keys["l"], std::nullopt));

    // One move and the lists expected after it. The target is looked at first, then toEnd, and
    // offset counts only when neither is set.
    struct Step {
        const char* name;
        std::string moving;
        // A target, or none for an offset move.
        std::optional<std::string> before;
        // Needed as a separate flag because an empty target already stands for an offset move in
        // this table.
        bool toEnd = false;
        int offset = 0;
        std::vector<std::string> normal;
        std::vector<std::string> high;
    };
    const std::vector<std::string> start{"a", "b", "c"};
    // Only the sign of an offset counts: with a, b, c, moving a by 5 gives b, a, c and not b, c,
    // a. Moving a down by 1 from there reaches the end, b, c, a, and moving it down again changes
    // nothing. The steps depend on each other, so inserting or reordering one changes what the
    // later ones must expect.
    const std::vector<Step> steps = {
        {"a group of one, up", "l", std::nullopt, false, -1, start, {"h1", "h2"}},
        {"a group of one, down", "l", std::nullopt, false, 1, start, {"h1", "h2"}},
        {"a group of one, to the end", "l", std::nullopt, true, 0, start, {"h1", "h2"}},
        {"before itself", "a", "a", false, 0, start, {"h1", "h2"}},
        {"across priorities", "a", "h1", false, 0, start, {"h1", "h2"}},
        {"offset 5 moves one place", "a", std::nullopt, false, 5, {"b", "a", "c"}, {"h1", "h2"}},
        {"offset 0 does nothing", "a", std::nullopt, false, 0, {"b", "a", "c"}, {"h1", "h2"}},
        {"second-to-last down goes to the end",
         "a",
         std::nullopt,
         false,
         1,
         {"b", "c", "a"},
         {"h1", "h2"}},
        {"last down does nothing", "a", std::nullopt, false, 1, {"b", "c", "a"}, {"h1", "h2"}},
        {"first up does nothing", "b", std::nullopt, false, -1, {"b", "c", "a"}, {"h1", "h2"}},
        {"up one", "a", std::nullopt, false, -1, {"b", "a", "c"}, {"h1", "h2"}},
        {"before another", "c", "b", false, 0, {"c", "b", "a"}, {"h1", "h2"}},
        {"to the end", "c", std::nullopt, true, 0, {"b", "a", "c"}, {"h1", "h2"}},
        {"within the high group", "h2", "h1", false, 0, {"b", "a", "c"}, {"h2", "h1"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // One overload takes an optional target, where nullopt means the end of the group; the
        // other takes a signed offset.
        if (step.before)
            root->movePendingTransfer(keys.at(step.moving), std::optional(keys.at(*step.before)));
        else if (step.toEnd)
            root->movePendingTransfer(keys.at(step.moving), std::nullopt);
        else
            root->movePendingTransfer(keys.at(step.moving), step.offset);
        settle();
        // All three groups are compared after each step, so a move that disturbed a neighbouring
        // priority is caught as well.
        EXPECT_EQ(stored(Priority::normal), step.normal);
        EXPECT_EQ(stored(Priority::high), step.high);
        EXPECT_EQ(stored(Priority::low), std::vector<std::string>{"l"});
        // The model lists high before normal before low. After the last step that is h2, h1, b, a,
        // c, l.
        std::vector<std::string> all = step.high;
        all.insert(all.end(), step.normal.begin(), step.normal.end());
        all.push_back("l");
        EXPECT_EQ(listed(), all);
    }
    // Moves that lead nowhere are ignored silently, without an error for the user.
    EXPECT_FALSE(root->error());
}

// A move goes out with the revision the mirror knows. If the store holds another one, the move is
// refused, the user is told that the entry changed, and the stored order stays as it was.
TEST_F(QueueControlTest, AStaleRevisionIsRefusedAndHidesThePopover) {
    for (const char* name : {"a", "b"})
        waiting(name);
    // Another writer changed the entry behind the mirror's back.
    TransferQueueEntry changed = *store().queueEntry(keys["b"]);
    // Only the revision differs; order and priority stay as the mirror has them, so the refusal
    // can come from nothing else.
    changed.revision = Uuid::random();
    store().writeWork({SiteStore::queueRow(changed)});
    // The popover has to be open first, or its closing could not be seen.
    root->setShowTransfers(true);

    root->movePendingTransfer(keys["b"], std::optional(keys["a"]));
    settle();
    EXPECT_EQ(root->error(), TransferQueueFailure(TransferQueueFailure::Case::changed).what());
    EXPECT_FALSE(root->showTransfers());
    EXPECT_EQ(stored(Priority::normal), (std::vector<std::string>{"a", "b"}));
}

// Compares revisions, because the priority would read normal whether or not it had been written
// again.
TEST_F(QueueControlTest, AnUnchangedPriorityWritesNothing) {
    waiting("a");
    const Uuid revision = store().queueEntry(keys["a"])->revision;
    root->setPendingPriority(keys["a"], Priority::normal);
    settle();
    EXPECT_EQ(store().queueEntry(keys["a"])->revision, revision);
    const std::vector<std::string> calls = queueStore->calls();
    EXPECT_EQ(std::ranges::find(calls, "priority"), calls.end());
}

// Covers the answers for a key the queue does not know: usable defaults for reading, and a refusal
// for reordering.
TEST_F(QueueControlTest, AnIDWithoutEntryIsNormalLastAndNotReorderable) {
    const TransferQueueID unknown = testing::downloadKey(Uuid::random());
    EXPECT_EQ(root->queuePriority(unknown), Priority::normal);
    // The largest possible order sorts the unknown key behind entries with a smaller one.
    EXPECT_EQ(root->queueOrder(unknown), std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(root->canReorderTransfer(unknown));
    EXPECT_FALSE(root->canMovePendingTransfer(unknown, std::nullopt));
}

// The child window pauses and the root resumes, both acting on the one queue the root holds. Each
// direction is checked in the model and in the database.
TEST_F(QueueControlTest, TogglePauseFlipsTheWholeQueueFromAnyWindow) {
    const TransferQueueID a = waiting("a");
    WorkspaceModel& child = root->registerChild();
    child.togglePause();
    EXPECT_TRUE(root->queuePaused());
    EXPECT_EQ(job(a.id)->state, Row::paused);
    // The pause shows in the model before the event loop runs; the stored flag follows only once
    // the coordinator has written it.
    ASSERT_TRUE(driver.runUntil([&] { return root->transferQueue().writes() == 0; }));
    EXPECT_TRUE(store().queueControl().manuallyPaused);

    // Without a session: no binding, and the row resumes on the connection it holds.
    root->togglePause();
    // Resuming is counted in queueResumeRequests(), so this waits for that count to return to 0
    // and not for the writes.
    ASSERT_TRUE(driver.runUntil([&] { return root->queueResumeRequests() == 0; }));
    EXPECT_FALSE(root->queuePaused());
    EXPECT_FALSE(store().queueControl().manuallyPaused);
    // The row gets no further than queued because the fixture's hold on the dispatcher is still in
    // place.
    EXPECT_EQ(job(a.id)->state, Row::queued);
    EXPECT_FALSE(root->error());
}

// No session was connected here, so the request is turned down on the spot: the error is there
// without running the driver, and no resume request is left pending.
TEST_F(QueueControlTest, ResumingDownloadsNeedsAConnection) {
    root->resumeDownloads();
    EXPECT_EQ(root->error(), "Reconnect to the original site to resume its downloads.");
    EXPECT_EQ(root->queueResumeRequests(), 0);
}

// Commands are given to the child, while settle() and stored() look at the root's coordinator and
// the shared database. The expected orders therefore appear only if the child passed its commands
// on.
TEST_F(QueueControlTest, AChildHandsMovesAndPrioritiesToItsOwner) {
    waiting("a");
    waiting("b");
    WorkspaceModel& child = root->registerChild();
    EXPECT_TRUE(child.canMovePendingTransfer(keys["b"], std::optional(keys["a"])));
    child.movePendingTransfer(keys["b"], std::optional(keys["a"]));
    settle();
    EXPECT_EQ(stored(Priority::normal), (std::vector<std::string>{"b", "a"}));
    child.setPendingPriority(keys["a"], Priority::high);
    settle();
    EXPECT_EQ(stored(Priority::high), std::vector<std::string>{"a"});
}

// Bandwidth-limited downloads from OpenSSH, one at a time, beside a paused
// upload batch.
class CancellingTransfers : public testing::PlannedDownloadTest {
protected:
    // Builds the state both tests start from: one download in the middle of its transfer, one
    // queued behind it, one paused, and an upload batch planted before the restore so that it
    // comes back as a row.
    CancellingTransfers() {
        open();
        putUpload(batch, testing::uploadBatch(batch, "Paused"));
        restore();
        // At 64 KiB a second a file of 600,000 bytes takes about nine seconds, long enough to act
        // while it runs. The limit of one download keeps the next one waiting.
        root->setBandwidthKiB(64);
        root->setParallelDownloads(1);
        EXPECT_FALSE(testing::connectTo(driver, *root, sshd.connection()));

        // The first download is planned and under way before the others exist, so it is the one
        // that takes the only slot.
        running = served("running.bin").id;
        root->pump();
        EXPECT_TRUE(driver.runUntil(
            [&] {
                // The worker is looked up on every pass because it exists only after the
                // dispatcher has started it. Waiting for more than 10,000 bytes shows that data is
                // flowing and not merely that a connection is open.
                auto worker = root->workers().find(running);
                return worker != root->workers().end() &&
                       worker->second.token->receivedBytes() > 10'000;
            },
            std::chrono::seconds(30)));
        queued = served("queued.bin").id;
        paused = served("paused.bin").id;
        // With true the stop leaves the row paused; with false it would end as cancelled.
        root->stopDownload(paused, true);
        // Waits for the pause to be saved. A row still being saved is not counted by
        // canCancelQueuedDownloads(), which one of the tests relies on.
        EXPECT_TRUE(driver.runUntil([&] { return released(paused); }));
        EXPECT_EQ(job(queued)->state, Row::queued);
        EXPECT_EQ(job(paused)->state, Row::paused);
    }
    // Puts a file on the server and plans its download, which leaves a queued row in the model.
    // The record is returned for its ID.
    TransferRecord served(const std::string& name) {
        testing::writeTextFile(sshd.server().rootFile(name),
                               testing::patternedBytes(600'000, int(name.size())));
        return planned(sshd.connection(), sshd.parent(), name);
    }
    // The first half concerns this row alone, the second the whole queue, so a write for some
    // other row also delays the answer.
    bool released(const Uuid& id) {
        return !root->savingQueueRow(id) && root->transferQueue().writes() == 0;
    }
    // Dereferences the entry without a check, so it may be used only for downloads whose entry is
    // known to exist.
    Intent storedIntent(const Uuid& id) {
        return store().queueEntry(testing::downloadKey(id))->desired;
    }

    testing::ServerConnection sshd{testing::Server::openSsh};
    Uuid batch = Uuid::random();
    Uuid running, queued, paused;
};

// Checks the order of a cancel: the intent is recorded in the mirror and its write requested
// before the token is cancelled. The queued and paused downloads and the upload batch must not be
// touched.
TEST_F(CancellingTransfers, CancelActiveStopsOnlyRunningDownloadsIntentFirst) {
    const TransferQueueID key = testing::downloadKey(running);
    // A shared pointer of its own keeps the token readable after the worker has been removed.
    const std::shared_ptr<CancellationToken> token = root->workers().at(running).token;
    // Whether the token was already cancelled when the mirror first showed the intent.
    std::optional<bool> cancelledAtIntent;
    // The connection lives as long as this object. It is declared after the variables the lambda
    // captures, so it is destroyed before them and no late signal can reach a dead local.
    QObject watching;
    QObject::connect(&root->transferQueue(), &TransferQueueCoordinator::changed, &watching, [&] {
        // Only the first sighting is kept. Later signals arrive after the token was cancelled and
        // would overwrite the answer with true.
        if (!cancelledAtIntent &&
            root->transferQueue().entries().at(key).desired == Intent::cancelled)
            cancelledAtIntent = token->isCancelled();
    });
    // With the gate closed the intent's write stays pending, which leaves time to look at the
    // state between request and write.
    queueStore->gate.close();
    root->cancelActive();
    // An empty optional does not equal false, so this also fails if the signal did not come before
    // cancelActive() returned.
    EXPECT_EQ(cancelledAtIntent, false);
    EXPECT_TRUE(token->isCancelled());
    // The intent was asked for before the token went: it waits at the gate.
    EXPECT_TRUE(root->transferQueue().hasPendingWrite(key));
    EXPECT_EQ(root->transferQueue().entries().at(key).desired, Intent::cancelled);
    EXPECT_EQ(job(queued)->state, Row::queued);
    EXPECT_EQ(job(paused)->state, Row::paused);
    EXPECT_EQ(upload(batch)->state, "Paused");
    // Nothing else starts meanwhile.
    root->setChangingFiles(true);
    // The hold must be in place before the gate opens: once the running download ends its slot is
    // free, and the queued one would start and fail the checks below.
    queueStore->gate.open();

    ASSERT_TRUE(driver.runUntil([&] { return testing::ended(*root, running, Row::cancelled); },
                                std::chrono::seconds(30)));
    EXPECT_EQ(store().savedTransfer(running)->state, Record::cancelled);
    EXPECT_EQ(storedIntent(running), Intent::cancelled);
    EXPECT_EQ(job(queued)->state, Row::queued);
    EXPECT_NE(storedIntent(queued), Intent::cancelled);
    EXPECT_EQ(job(paused)->state, Row::paused);
    EXPECT_EQ(storedIntent(paused), Intent::paused);
    EXPECT_EQ(upload(batch)->state, "Paused");

    // Both remaining downloads are cancelled and saved before the hold is lifted, so lifting it
    // finds none of them waiting to start.
    root->cancelQueued();
    ASSERT_TRUE(driver.runUntil([&] { return released(queued) && released(paused); }));
    root->setChangingFiles(false);
}

// The counterpart of the test above: queued and paused downloads are cancelled, while the running
// one and the upload batch go on as they were.
TEST_F(CancellingTransfers, CancelQueuedStopsWaitingDownloadsAndLeavesTheRunningOne) {
    EXPECT_TRUE(root->canCancelQueuedDownloads());
    root->cancelQueued();
    // The rows change within the call, before the driver runs; the records and intents are checked
    // later, once they have been saved.
    EXPECT_EQ(job(queued)->state, Row::cancelled);
    EXPECT_EQ(job(paused)->state, Row::cancelled);
    EXPECT_EQ(job(running)->state, Row::running);
    EXPECT_FALSE(root->workers().at(running).token->isCancelled());
    EXPECT_FALSE(root->canCancelQueuedDownloads()) << "rows being saved are not counted";

    ASSERT_TRUE(driver.runUntil([&] { return released(queued) && released(paused); }));
    for (const Uuid& id : {queued, paused}) {
        EXPECT_EQ(store().savedTransfer(id)->state, Record::cancelled);
        EXPECT_EQ(store().savedTransfer(id)->detail, downloadStopText::cancelled);
        EXPECT_EQ(storedIntent(id), Intent::cancelled);
    }
    // False for a different reason than before: the saves are over, and neither download is
    // waiting any more.
    EXPECT_FALSE(root->canCancelQueuedDownloads());
    EXPECT_EQ(job(running)->state, Row::running);
    EXPECT_EQ(upload(batch)->state, "Paused");

    root->cancelActive();
    ASSERT_TRUE(driver.runUntil([&] { return testing::ended(*root, running, Row::cancelled); },
                                std::chrono::seconds(30)));
}

// Finished and unfinished rows planted in the database before the restore.
class ClearingFinished : public testing::QueueWorkspaceTest {
protected:
    // Plants three rows that a clear removes (completed, cancelled, finishedBatch) and three that
    // it leaves (keptPartial, paused, plannedBatch).
    ClearingFinished() {
        open();
        plant(completed, Record::completed);
        plant(cancelled, Record::cancelled);
        // Differs from the record above only in having a stage, which stands for a partial file
        // that is still usable and keeps the row through a clear.
        plant(keptPartial, Record::cancelled, TransferRecord::Stage{1, 2});
        plant(paused, Record::paused);
        // Setting the plan to null makes this completed batch removable. The next one is the same
        // but keeps its plan, and with it its row.
        putUpload(finishedBatch, testing::with(testing::uploadBatch(finishedBatch, "Completed"),
                                               {{"plan", nullptr}}));
        putUpload(plannedBatch, testing::uploadBatch(plannedBatch, "Completed"));
        restore();
    }
    void plant(const Uuid& id, Record state, std::optional<TransferRecord::Stage> stage = {}) {
        TransferRecord record = testing::downloadRecord(id, state);
        record.stage = stage;
        store().saveTransfer(record);
        // The completed record gets the current time as its finish date, because a restore drops
        // downloads that finished too long ago.
        writeEntry(testing::downloadKey(id), Intent::paused, std::nullopt,
                   state == Record::completed ? std::optional(Date::now()) : std::nullopt);
    }
    // A removed row no longer counts as being saved, so this turns true both after a successful
    // clear and after one that gave its rows back.
    bool released() {
        return std::ranges::none_of(
                   root->jobs(),
                   [&](const DownloadJob& row) { return root->savingQueueRow(row.id()); }) &&
               !root->savingQueueRow(finishedBatch);
    }

    Uuid completed = Uuid::random(), cancelled = Uuid::random(), keptPartial = Uuid::random(),
         paused = Uuid::random(), finishedBatch = Uuid::random(), plannedBatch = Uuid::random();
};

TEST_F(ClearingFinished, RemovesFinishedRowsAndKeepsWhatCanStillBeUsed) {
    root->clearFinished();
    ASSERT_TRUE(driver.runUntil([&] { return released() && !job(completed); }));
    ASSERT_TRUE(driver.runUntil([&] { return !upload(finishedBatch) && !job(cancelled); }));
    // A cleared download has to be gone from three places: its record, its stored entry and the
    // coordinator's mirror.
    for (const Uuid& gone : {completed, cancelled}) {
        EXPECT_FALSE(store().savedTransfer(gone));
        EXPECT_FALSE(store().queueEntry(testing::downloadKey(gone)));
        EXPECT_FALSE(root->transferQueue().entries().contains(testing::downloadKey(gone)));
    }
    EXPECT_FALSE(store().queueEntry(testing::uploadKey(finishedBatch)));
    for (const Uuid& kept : {keptPartial, paused}) {
        EXPECT_TRUE(job(kept));
        EXPECT_TRUE(store().savedTransfer(kept));
    }
    EXPECT_TRUE(upload(plannedBatch)) << "a batch with a plan stays";
    EXPECT_FALSE(root->error());
}

TEST_F(ClearingFinished, SkipsARowBeingSaved) {
    root->setChangingFiles(true);
    // The gate holds only the write of the stop. The removals made by the clear get through, as
    // the wait further down shows by ending while the gate is still closed.
    queueStore->gate.close();
    // Cancelled without a partial, but its stop is still being written.
    root->stopDownload(paused, false);
    ASSERT_EQ(job(paused)->state, Row::cancelled);
    root->clearFinished();
    ASSERT_TRUE(driver.runUntil([&] { return !job(completed) && !job(cancelled); }));
    EXPECT_TRUE(job(paused));
    queueStore->gate.open();
    ASSERT_TRUE(driver.runUntil([&] { return released() && root->transferQueue().writes() == 0; }));
    // The skipped row is not cleared belatedly when its save ends; it takes a new clearFinished().
    EXPECT_TRUE(job(paused));

    root->clearFinished();
    ASSERT_TRUE(driver.runUntil([&] { return !job(paused) && released(); }));
    EXPECT_FALSE(store().savedTransfer(paused));
}

// Makes the store refuse the clear and checks that nothing was removed, that every row is released
// again and that the dispatcher ran.
TEST_F(ClearingFinished, AFailedFirstRemovalKeepsEveryRowAndFreesThemAll) {
    // The dispatcher releases a child whose window closed: a sign that it ran.
    WorkspaceModel& closed = root->registerChild();
    closed.setClosedWindow(true);
    const Uuid closedID = closed.windowID();
    auto other = rawDatabase();
    // Holds the write lock from a second connection, so the model's removal cannot go through
    // until the rollback.
    other->execute("BEGIN EXCLUSIVE");
    root->clearFinished();
    // The call has only marked the rows so far. The closed child is still registered, which shows
    // that the dispatcher has not run yet.
    EXPECT_TRUE(root->childWindows().contains(closedID));
    EXPECT_TRUE(root->savingQueueRow(completed));
    EXPECT_TRUE(root->savingQueueRow(finishedBatch));
    // The long limit leaves the store time to give up waiting for the lock.
    ASSERT_TRUE(
        driver.runUntil([&] { return root->error().has_value(); }, std::chrono::seconds(30)));
    other->execute("ROLLBACK");
    // Checked without running the driver again: the rows must be free by the time the error is
    // visible.
    EXPECT_TRUE(released());
    EXPECT_FALSE(root->childWindows().contains(closedID));
    for (const Uuid& id : {completed, cancelled}) {
        EXPECT_TRUE(job(id));
        EXPECT_TRUE(store().savedTransfer(id));
    }
    EXPECT_TRUE(upload(finishedBatch));
    EXPECT_TRUE(store().queueEntry(testing::uploadKey(finishedBatch)));

    // A later clear takes them up again.
    root->setError(std::nullopt);
    // Works only because the rows were released: a clear passes over those still marked as being
    // saved.
    root->clearFinished();
    ASSERT_TRUE(driver.runUntil([&] { return released() && !job(completed) && !job(cancelled); }));
    EXPECT_FALSE(upload(finishedBatch));
}

// Exports into real folders from a window the test controls.
class ExportingDiagnostics : public testing::QueueWorkspaceTest {
protected:
    // The planted records mix what the export should count with names, paths and a host that it
    // must leave out.
    ExportingDiagnostics() {
        open();
        TransferRecord failed = testing::downloadRecord(Uuid::random(), Record::failed);
        // The two codes in this text are expected in the file as "28/0", while the host name
        // beside them must not appear.
        failed.detail = "The connection to files.example.com ended (transport 28, server reply 0).";
        failed.localName = "quarterly-secret.pdf";
        failed.retainedBackupPaths = std::vector<std::string>{"/home/ada/kept/old-report.pdf"};
        store().saveTransfer(failed);
        store().saveTransfer(testing::downloadRecord(Uuid::random(), Record::completed));
        const Uuid batch = Uuid::random();
        putUpload(batch, testing::uploadBatch(batch, "Paused"));
        restore();
        root->setWorkspaceWindow(&window);
    }
    // Runs one whole export and returns the file's text, or an empty string if no file was
    // written.
    std::string exported(const std::string& path) {
        root->exportDiagnostics();
        EXPECT_TRUE(root->diagnosticsSaveRequest());
        // ASSERT_TRUE cannot be used in a function that returns a value, so this check keeps the
        // missing request from being dereferenced below.
        if (!root->diagnosticsSaveRequest())
            return {};
        root->answerDiagnosticsSave(root->diagnosticsSaveRequest()->id, path);
        EXPECT_TRUE(driver.runUntil([&] { return !root->exportingDiagnostics(); }));
        return std::filesystem::exists(path) ? testing::readTextFile(path) : std::string();
    }

    testing::TestWindow window;
};

TEST_F(ExportingDiagnostics, TheFileHoldsCountsAndNothingThatNamesATransfer) {
    root->exportDiagnostics();
    ASSERT_TRUE(root->diagnosticsSaveRequest());
    EXPECT_EQ(root->diagnosticsSaveRequest()->proposedName, "Tervalane-diagnostics.json");
    const std::string path = folder.file("diagnostics.json");
    testing::writeTextFile(path, "an older file");
    root->answerDiagnosticsSave(root->diagnosticsSaveRequest()->id, path);
    ASSERT_TRUE(driver.runUntil([&] { return !root->exportingDiagnostics(); }));
    const std::string bytes = testing::readTextFile(path);

    const nlohmann::json file = nlohmann::json::parse(bytes);
    EXPECT_EQ(file["formatVersion"], 1);
    // The version and the four objects below make five. The exact size means that a member added
    // to the file fails here until the test is changed.
    EXPECT_EQ(file.size(), 5u);
    for (const char* member : {"downloadStates", "uploadStates", "protocols", "errorCodes"})
        EXPECT_TRUE(file[member].is_object()) << member;
    EXPECT_EQ(file["errorCodes"], nlohmann::json({{"28/0", 1}}));
    // A failed download is counted as "Needs Review", the completed one as "Completed".
    EXPECT_EQ(file["downloadStates"], nlohmann::json({{"Completed", 1}, {"Needs Review", 1}}));
    EXPECT_EQ(file["uploadStates"], nlohmann::json({{"Paused", 1}}));
    // Two downloads and one upload batch, counted together.
    EXPECT_EQ(file["protocols"], nlohmann::json({{"FTP", 3}}));
    // Searches the raw bytes, so a name is found whether it stands in a key or in a value.
    for (const char* secret : {"files.example.com", "ada", "pub", "reports", "report.pdf",
                               "quarterly-secret", "incoming", "kept", "/home"})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    EXPECT_FALSE(root->error());
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tervalane-")) << entry.path();
}

TEST_F(ExportingDiagnostics, AnUnwritableDestinationIsReportedAndLeavesNoFile) {
    const std::string plain = folder.file("plain");
    testing::writeTextFile(plain, "a regular file");
    // A path below a regular file cannot be created by any user, so the failure does not depend on
    // permissions.
    const std::string path = plain + "/diagnostics.json";
    exported(path);
    ASSERT_TRUE(root->error());
    const std::string& error = *root->error();
    const std::string head = "Couldn’t export transfer diagnostics.\n\n";
    const std::string tail =
        "\n\nChoose a writable destination with enough free space, then export again.";
    // The system's text varies, so only the parts around it are compared. The strict comparison
    // makes sure something stands between them.
    ASSERT_GT(error.size(), head.size() + tail.size()) << "the system's description sits between";
    EXPECT_EQ(error.substr(0, head.size()), head);
    EXPECT_EQ(error.substr(error.size() - tail.size()), tail);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(testing::readTextFile(plain), "a regular file");
}

// Each case departs in one flag from a window that would get a panel: visible, without a sheet and
// not closed. The refusal is silent.
TEST_F(ExportingDiagnostics, OnlyAnOpenVisibleWindowWithoutASheetGetsAPanel) {
    struct Case {
        const char* name;
        bool visible;
        bool sheet;
        bool closed;
    };
    for (const Case c :
         {Case{"hidden", false, false, false}, Case{"showing a sheet", true, true, false},
          Case{"closed", true, false, true}}) {
        SCOPED_TRACE(c.name);
        window.visible = c.visible;
        window.sheet = c.sheet;
        root->setClosedWindow(c.closed);
        root->exportDiagnostics();
        EXPECT_FALSE(root->diagnosticsSaveRequest());
        EXPECT_FALSE(root->exportingDiagnostics());
        EXPECT_FALSE(root->error());
    }
}

// A panel can be left by cancelling it, or by its window closing or hiding before the answer
// arrives. In the last two cases a valid path is given and must be ignored.
TEST_F(ExportingDiagnostics, AnAbandonedPanelWritesNothingAndTheNextExportOpens) {
    const std::string path = folder.file("diagnostics.json");
    struct Case {
        const char* name;
        bool cancelled;
        bool windowClosed;
        bool windowHidden;
    };
    for (const Case c :
         {Case{"cancelled", true, false, false}, Case{"window closed", false, true, false},
          Case{"window hidden", false, false, true}}) {
        SCOPED_TRACE(c.name);
        // Undoes the previous round, which may have left the window closed or hidden; no panel
        // would open then.
        window.visible = true;
        root->setClosedWindow(false);
        root->exportDiagnostics();
        ASSERT_TRUE(root->diagnosticsSaveRequest());
        const Uuid first = root->diagnosticsSaveRequest()->id;
        root->exportDiagnostics();
        EXPECT_EQ(root->diagnosticsSaveRequest()->id, first) << "one panel at a time";
        root->setClosedWindow(c.windowClosed);
        window.visible = !c.windowHidden;
        root->answerDiagnosticsSave(first, c.cancelled ? std::nullopt : std::optional(path));
        EXPECT_FALSE(root->exportingDiagnostics());
        // Gives a write that was started by mistake the chance to run before the file is looked
        // for.
        driver.drain();
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // The last round left the window hidden. With it back, a full export shows that the abandoned
    // requests block nothing.
    window.visible = true;
    root->setClosedWindow(false);
    EXPECT_FALSE(exported(path).empty());
}

} // namespace
} // namespace tervalane
