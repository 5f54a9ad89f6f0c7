/*
 * Drives the coordinator's chain of writes against a fake store whose gate can hold calls and
 * whose next call can be made to fail. A request shows in the mirror at once where it may, its
 * store call waits for the write before it, and the stored entry then lands in the mirror under
 * any change still pending. Tests close the gate to look at a state between two writes, then step
 * or open it. The fake's log takes a note for each settle as well, so calls and settles can be
 * compared as one sequence.
 */
#include "FakeTransferQueueStore.h"
#include "store/tests/QueueTesting.h"
#include "testing/MainThreadDriver.h"
#include "transfer/TransferQueueCoordinator.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using Intent = TransferQueueIntent;
using Strings = std::vector<std::string>;

// Gives the failure's text so that lists of failures compare as strings. The pointer must not be
// null, as rethrowing a null exception_ptr is undefined.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

// Runs the task to its end and returns the message it threw, or "none" when it threw nothing, so a
// single comparison covers both outcomes.
template <class T> std::string failureOf(testing::MainThreadDriver& driver, QCoro::Task<T> task) {
    try {
        driver.finish(std::move(task));
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "none";
}

// The expected texts come from the failure types themselves, so a new wording does not break the
// tests. They are compared with what(), which must give the same text as description().
const std::string changed = TransferQueueFailure(TransferQueueFailure::Case::changed).description();
const std::string database = StoreFailure(StoreFailure::Case::database).description();

// The coordinator's chain over a store that holds and fails calls on command.
class CoordinatorChain : public ::testing::Test {
protected:
    CoordinatorChain() {
        // Counting and logging are both needed: the count tells a test when to go on, the note
        // places the settle among the store's calls.
        coordinator.onSettled = [this] {
            ++settled;
            store->note("settled");
        };
        coordinator.onFailure = [this](std::exception_ptr error) {
            failures.push_back(describe(error));
        };
    }

    // An entry known to the store and the mirror alike.
    TransferQueueID known(Intent desired = Intent::running, std::int64_t order = 1) {
        TransferQueueEntry entry;
        entry.key = {TransferQueueID::Direction::download, Uuid::random()};
        entry.order = order;
        entry.desired = desired;
        // Put directly, not through the coordinator, so the log of calls is still empty when a
        // test begins.
        store->put(entry);
        // setEntries takes the whole mirror, so the new entry is added to a copy of the present
        // one; passing it alone would drop the entries made known before.
        auto mirror = coordinator.entries();
        mirror.insert_or_assign(entry.key, entry);
        coordinator.setEntries(mirror);
        return entry.key;
    }
    // Throws when the mirror lacks the ID. The result refers to the mirrored entry, so a test that
    // wants to alter it takes a copy.
    const TransferQueueEntry& mirrored(const TransferQueueID& id) {
        return coordinator.entries().at(id);
    }
    // Waits for exactly this number of held calls and returns whether it was reached, which is why
    // callers assert it before they step the gate.
    bool heldCalls(int count) {
        return driver.runUntil([&] { return store->gate.waiting() == count; });
    }

    testing::MainThreadDriver driver;
    std::shared_ptr<testing::FakeTransferQueueStore> store =
        std::make_shared<testing::FakeTransferQueueStore>();
    TransferQueueCoordinator coordinator{store};
    // Runs of onSettled. The end of an ordering counts too, so this can exceed the number of
    // writes.
    int settled = 0;
    Strings failures;
};

TEST_F(CoordinatorChain, WritesRunOneAfterAnotherAndCountFromTheRequest) {
    const TransferQueueID a = known(), b = known(), c = known();
    std::vector<std::int64_t> writesWhenSettled;
    // Takes the place of the fixture's callback, so settled is not counted in this test. It
    // samples how many writes remain at each settle.
    coordinator.onSettled = [&] {
        writesWhenSettled.push_back(coordinator.writes());
        store->note("settled");
    };
    store->gate.close();
    auto first = coordinator.setIntent({a}, Intent::paused, std::nullopt, std::nullopt);
    // Names a again while the first write for it is still pending, so a has two writes in the
    // chain.
    auto second = coordinator.setIntent({b, a}, Intent::running, std::nullopt, std::nullopt);
    QCoro::Task<TransferQueueEntry> third = coordinator.admit(
        c, testing::ftpConnection(), std::nullopt, /*running=*/true, /*explicitly=*/false);

    // Counted before anything ran; nothing runs inside the caller.
    EXPECT_EQ(coordinator.writes(), 3);
    for (const TransferQueueID& id : {a, b, c})
        EXPECT_TRUE(coordinator.hasPendingWrite(id));
    EXPECT_EQ(store->calls(), Strings{});

    ASSERT_TRUE(heldCalls(1));
    // Gives the second write every chance to start while the first is held; the log must still
    // show a single call.
    driver.drain();
    EXPECT_EQ(store->calls(), Strings{"intent"}) << "the second write waits for the first";
    store->gate.open();
    // The third write is the last in the chain, so when it ends the two before it have ended as
    // well.
    const TransferQueueEntry admitted = driver.finish(std::move(third));
    EXPECT_EQ(admitted, *store->stored(c));
    EXPECT_EQ(mirrored(c), admitted);

    // Each call starts only after the write before it settled.
    EXPECT_EQ(store->calls(),
              (Strings{"intent", "settled", "intent", "settled", "admit", "settled"}));
    // A write is off the count by the time its callback runs: three requests leave 2, then 1, then
    // 0.
    EXPECT_EQ(writesWhenSettled, (std::vector<std::int64_t>{2, 1, 0}));
    EXPECT_TRUE(first.finished() && second.finished());
    for (const TransferQueueID& id : {a, b, c})
        EXPECT_FALSE(coordinator.hasPendingWrite(id));
    EXPECT_EQ(store->mostAtOnce(), 1);
}

TEST_F(CoordinatorChain, PauseThenQuickResumeShowsRunningUntilTheStoredEntryLands) {
    const TransferQueueID a = known(Intent::running);
    store->gate.close();
    // The returned values of both requests are dropped; the writes still run, and waitForWrites
    // below waits for them.
    coordinator.setIntent({a}, Intent::paused, std::nullopt, std::nullopt);
    EXPECT_EQ(mirrored(a).desired, Intent::paused);
    coordinator.setIntent({a}, Intent::running, std::nullopt, "Resumed by the user.");
    EXPECT_EQ(mirrored(a).desired, Intent::running);

    // The first write returns the stored paused entry; the second's advance
    // change stays over it.
    ASSERT_TRUE(heldCalls(1));
    // One step lets the first call through and leaves the gate closed for the second.
    store->gate.step();
    ASSERT_TRUE(driver.runUntil([&] { return settled == 1; }));
    const TransferQueueEntry& merged = mirrored(a);
    EXPECT_EQ(merged.desired, Intent::running);
    EXPECT_EQ(merged.issue, "Resumed by the user.");
    // The store has only the pause so far, which proves that the mirror shows the stored entry
    // with the second request laid over it.
    EXPECT_NE(store->stored(a)->desired, Intent::running);

    store->gate.open();
    driver.finish(coordinator.waitForWrites());
    // With no write pending, nothing is laid over the stored entry any more, so the two must be
    // equal.
    EXPECT_EQ(mirrored(a), *store->stored(a));
    EXPECT_EQ(mirrored(a).desired, Intent::running);
}

TEST_F(CoordinatorChain, FailedWriteReportsOnceKeepsTheAdvanceChangeAndTheChainGoesOn) {
    const TransferQueueID a = known(Intent::running), b = known(Intent::running);
    // Hits the next store call. Writes run in the order of their requests, so that is the one for
    // a, and the one for b succeeds.
    store->failNext();
    auto failing = coordinator.setIntent({a}, Intent::paused, std::nullopt, "Waiting.");
    auto next = coordinator.setIntent({b}, Intent::paused, std::nullopt, std::nullopt);
    driver.finish(coordinator.waitForWrites());

    ASSERT_TRUE(failing.finished());
    // The failure is carried in the request's result, while onFailure reports it once.
    EXPECT_FALSE(failing.result().succeeded());
    EXPECT_EQ(failures, Strings{database});
    // A failed write settles like any other; if it did not, the count would never reach 0 and the
    // write for b would never start.
    EXPECT_EQ(settled, 2);
    EXPECT_EQ(coordinator.writes(), 0);
    EXPECT_FALSE(coordinator.hasPendingWrite(a));
    EXPECT_EQ(mirrored(a).desired, Intent::paused) << "the advance change stays";
    EXPECT_EQ(mirrored(a).issue, "Waiting.");
    EXPECT_EQ(store->stored(a)->desired, Intent::running);

    ASSERT_TRUE(next.result().succeeded());
    EXPECT_EQ(next.result().value(), std::vector{*store->stored(b)});
    EXPECT_EQ(mirrored(b), *store->stored(b));
}

TEST_F(CoordinatorChain, AdvanceChangeLeavesCancelledAndCompletedEntries) {
    const TransferQueueID cancelled = known(Intent::cancelled);
    // Paused, so that the resume below would change it if its completion time did not prevent
    // that.
    const TransferQueueID completed = known(Intent::paused);
    TransferQueueEntry done = mirrored(completed);
    done.completedAt = Date::fromSecondsSinceReferenceDate(800'000'000);
    // Replaces the mirror with just these two. The completed copy is also put into the store, so
    // both sides agree before the request.
    coordinator.setEntries({{cancelled, mirrored(cancelled)}, {completed, done}});
    store->put(done);

    store->gate.close();
    // The gate is closed, so the checks that follow see only the change made in advance, not an
    // answer from the store.
    coordinator.setIntent({cancelled, completed}, Intent::running, std::nullopt, "Go.");
    EXPECT_EQ(mirrored(cancelled).desired, Intent::cancelled);
    EXPECT_EQ(mirrored(completed).desired, Intent::paused);
    // The issue is left alone too, not just the intent.
    EXPECT_EQ(mirrored(completed).issue, std::nullopt);
    store->gate.open();
    driver.finish(coordinator.waitForWrites());
}

TEST_F(CoordinatorChain, ReorderAndPriorityRefuseAtOnceWithoutWriting) {
    const TransferQueueID a = known(Intent::paused, 1), b = known(Intent::paused, 2),
                          c = known(Intent::paused, 3);
    const TransferQueueID unknown{TransferQueueID::Direction::upload, Uuid::random()};

    store->gate.close();
    QCoro::Task<> running = coordinator.reorder({b, a});
    EXPECT_TRUE(coordinator.ordering());
    ASSERT_TRUE(heldCalls(1));
    // While one reorder runs, another and a priority change are refused.
    EXPECT_EQ(failureOf(driver, coordinator.reorder({c})), changed);
    EXPECT_EQ(failureOf(driver, coordinator.setPriority(c, TransferQueuePriority::high)), changed);
    store->gate.open();
    driver.finish(std::move(running));
    EXPECT_FALSE(coordinator.ordering());
    EXPECT_EQ(settled, 2) << "once for the write, once for ordering ending";
    // b was at 2 and a at 1; after the reorder they stand in the order their IDs were given.
    EXPECT_EQ(mirrored(b).order, 1);
    EXPECT_EQ(mirrored(a).order, 2);

    store->gate.close();
    // Held at the gate, this keeps a write pending for c through the refusals below.
    coordinator.setIntent({c}, Intent::paused, std::nullopt, std::nullopt);
    struct Case {
        const char* name;
        std::vector<TransferQueueID> ids;
    };
    // Each row breaks one rule only: a and b are known and idle again, c has a pending write, and
    // the upload was never added to the mirror.
    for (const Case& refused : {Case{"an ID twice", {a, b, a}}, Case{"a pending write", {a, c}},
                                Case{"not in the mirror", {a, unknown}}})
        EXPECT_EQ(failureOf(driver, coordinator.reorder(refused.ids)), changed) << refused.name;
    EXPECT_EQ(failureOf(driver, coordinator.setPriority(c, TransferQueuePriority::low)), changed);
    EXPECT_EQ(failureOf(driver, coordinator.setPriority(unknown, TransferQueuePriority::low)),
              changed);
    EXPECT_FALSE(coordinator.ordering());
    // The one write is the held intent for c; a refused request is not counted.
    EXPECT_EQ(coordinator.writes(), 1);
    store->gate.open();
    driver.finish(coordinator.waitForWrites());
    // The reorder gives two settles, one for its write and one for the end of ordering, followed
    // by the intent with its own. No refused request left a call.
    EXPECT_EQ(store->calls(), (Strings{"reorder", "settled", "settled", "intent", "settled"}));
    EXPECT_EQ(failures, Strings{}) << "refusals run no callback";
}

TEST_F(CoordinatorChain, WaitingEndsAfterEveryEarlierWriteOnly) {
    const TransferQueueID a = known(), b = known(), c = known();
    // Without a write for it, settle does not wait at all.
    QCoro::Task<> idle = coordinator.settle(a);
    EXPECT_TRUE(idle.isReady());

    store->gate.close();
    auto first = coordinator.setIntent({a}, Intent::paused, std::nullopt, std::nullopt);
    auto second = coordinator.setIntent({b}, Intent::paused, std::nullopt, std::nullopt);
    // Asked for after two writes, so it must cover these two and not the ones requested further
    // down.
    QCoro::Task<> allEarlier = coordinator.waitForWrites();
    QCoro::Task<> settledA = coordinator.settle(a);
    auto third = coordinator.setIntent({c}, Intent::paused, std::nullopt, std::nullopt);
    auto fourth = coordinator.setIntent({a}, Intent::running, std::nullopt, std::nullopt);

    // The writes run as a, b, c, a. The wait for all earlier ones is over from call 2. The wait
    // for a is over only from call 4, because the later write for a extends it.
    for (int call = 1; call <= 4; ++call) {
        ASSERT_TRUE(heldCalls(1));
        store->gate.step();
        ASSERT_TRUE(driver.runUntil([&] { return settled == call; }));
        // Lets waiters that this settle woke run to their end before isReady is read.
        driver.drain();
        EXPECT_EQ(allEarlier.isReady(), call >= 2) << call;
        EXPECT_EQ(settledA.isReady(), call >= 4) << call;
    }
    EXPECT_TRUE(first.finished() && second.finished() && third.finished() && fourth.finished());
}

TEST_F(CoordinatorChain, RefreshLeavesAnEntryWithAPendingWriteAlone) {
    const TransferQueueID a = known(Intent::paused);
    store->gate.close();
    QCoro::Task<> refreshing = coordinator.refresh(a);
    ASSERT_TRUE(heldCalls(1));
    // A write asked for during the read: what the read brings is dropped.
    coordinator.setIntent({a}, Intent::running, std::nullopt, std::nullopt);
    // Releases the read alone; the write requested meanwhile is still pending when the refresh
    // ends, so the stored pause must not replace the resume in the mirror.
    store->gate.step();
    driver.finish(std::move(refreshing));
    EXPECT_EQ(mirrored(a).desired, Intent::running);
    EXPECT_EQ(coordinator.writes(), 1);
    EXPECT_EQ(settled, 0) << "a refresh is no write";

    // With the write still pending, a refresh does not even read.
    EXPECT_TRUE(coordinator.refresh(a).isReady());
    store->gate.open();
    driver.finish(coordinator.waitForWrites());
    EXPECT_EQ(store->calls(), (Strings{"read", "intent", "settled"}));

    // A failed read goes to onFailure and not to the caller, so driver.finish does not throw, and
    // the mirror keeps the entry it had.
    store->failNext();
    driver.finish(coordinator.refresh(a));
    EXPECT_EQ(failures, Strings{database});
    EXPECT_EQ(mirrored(a), *store->stored(a));
}

} // namespace
} // namespace tervalane
