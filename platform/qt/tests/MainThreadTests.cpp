/*
 * Checks the coroutine helpers of the main thread: tasks started for a context object, blocking
 * work handed to a pool, and timer delays. A test starts its coroutines, checks what must not have
 * happened yet, then lets the driver turn the event loop and checks the results and their order. A
 * worker gate and a manual clock hold threads and time still, so the checks made in between do not
 * depend on timing.
 */
#include "platform/qt/Completion.h"
#include "platform/qt/WorkerCall.h"
#include "testing/MainThreadDriver.h"
#include "testing/ManualTimerSource.h"
#include "testing/WorkerGate.h"

#include <QObject>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tervalane {
namespace {

class MainThreadTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: context goes first, while the driver still exists.
    testing::MainThreadDriver driver;
    QObject context;
};

TEST_F(MainThreadTest, StartedTaskRunsInALaterTurnAndEveryWaiterGetsTheResult) {
    std::vector<std::string> events;
    Completion<int> completion = startTask<int>(&context, [&]() -> QCoro::Task<int> {
        events.push_back("body");
        co_return 7;
    });
    events.push_back("returned");
    // startTask() has returned but the body has not run, which puts "returned" ahead of "body" in
    // the list below.
    EXPECT_FALSE(completion.finished());

    // Everything the waiter uses is a parameter: those are kept in the coroutine's frame, while
    // captures would stay in the lambda object and die with it.
    auto wait = [](Completion<int> completion, std::vector<std::string>& events,
                   std::string name) -> QCoro::Task<> {
        int value = co_await completion;
        events.push_back(name + " " + std::to_string(value));
    };
    // Both waiters suspend here; the expected list shows them resumed in the order they began to
    // wait.
    wait(completion, events, "first");
    wait(completion, events, "second");
    driver.drain();
    ASSERT_TRUE(completion.finished());
    EXPECT_EQ(completion.result(), 7);
    // A waiter that comes after the end does not wait.
    wait(completion, events, "late");
    EXPECT_EQ(events,
              (std::vector<std::string>{"returned", "body", "first 7", "second 7", "late 7"}));
}

TEST_F(MainThreadTest, TaskOfADestroyedContextNeverRuns) {
    auto gone = std::make_unique<QObject>();
    bool ran = false;
    Completion<int> completion = startTask<int>(gone.get(), [&]() -> QCoro::Task<int> {
        ran = true;
        co_return 1;
    });
    // With the context destroyed between the start and the first turn, the body is dropped and the
    // completion stays unfinished even after a drain.
    gone.reset();
    driver.drain();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(completion.finished());
}

TEST_F(MainThreadTest, WorkerCallRunsOffTheMainThreadAndResumesOnIt) {
    QThreadPool pool;
    testing::WorkerGate gate;
    gate.close();
    QThread* main = QThread::currentThread();
    QThread* worker = nullptr;
    QThread* resumed = nullptr;
    auto call = [&]() -> QCoro::Task<std::string> {
        std::string value = co_await onWorker(&context, pool, [&] {
            worker = QThread::currentThread();
            gate.pass();
            return std::string("read");
        });
        resumed = QThread::currentThread();
        co_return value;
    };
    // A QCoro task starts at once and runs up to its first suspension, so the work is already on
    // the pool before finish() is called.
    QCoro::Task<std::string> task = call();
    // The main thread goes on while the work is held.
    ASSERT_TRUE(driver.runUntil([&] { return gate.waiting() == 1; }));
    EXPECT_EQ(resumed, nullptr);
    gate.open();
    EXPECT_EQ(driver.finish(std::move(task)), "read");
    // Reading worker is in order here: it was written before the resumption was posted, and
    // finish() returns after that.
    EXPECT_NE(worker, main);
    EXPECT_EQ(resumed, main);

    auto failing = [&]() -> QCoro::Task<int> {
        co_return co_await onWorker(&context, pool,
                                    []() -> int { throw std::runtime_error("disk gone"); });
    };
    // The exception is caught on the worker, rethrown by await_resume() on the main thread and
    // carried through the task into finish().
    EXPECT_THROW(driver.finish(failing()), std::runtime_error);
}

TEST_F(MainThreadTest, DelaysEndWhenTheirTimeHasComeInTheOrderDue) {
    using namespace std::chrono_literals;
    testing::ManualTimerSource timers;
    const Date start = timers.now();
    std::vector<std::string> woke;
    auto sleeper = [](TimerSource& timers, QObject* context, std::chrono::milliseconds delay,
                      std::vector<std::string>& woke, std::string name) -> QCoro::Task<> {
        co_await timers.after(context, delay);
        woke.push_back(name);
    };
    // The longest delay is asked for first, so waking in the order of the calls would fail; the
    // two equal delays keep theirs.
    sleeper(timers, &context, 250ms, woke, "sampling");
    sleeper(timers, &context, 150ms, woke, "filter");
    sleeper(timers, &context, 150ms, woke, "second filter");

    // 149 ms is one short of the nearest delay, 1 ms more makes both 150 ms delays due, and
    // another 100 ms the 250 ms one.
    timers.advance(149ms);
    driver.drain();
    EXPECT_EQ(woke, std::vector<std::string>{});
    timers.advance(1ms);
    EXPECT_EQ(woke, std::vector<std::string>{}) << "due delays run from the event loop";
    driver.drain();
    EXPECT_EQ(woke, (std::vector<std::string>{"filter", "second filter"}));
    timers.advance(100ms);
    driver.drain();
    EXPECT_EQ(woke, (std::vector<std::string>{"filter", "second filter", "sampling"}));
    EXPECT_NEAR(timers.now().secondsSinceReferenceDate() - start.secondsSinceReferenceDate(), 0.25,
                1e-6);
    EXPECT_EQ(timers.waiting(), 0u);

    // The real source fires from the event loop too.
    bool fired = false;
    auto real = [](QObject* context, bool& fired) -> QCoro::Task<> {
        co_await TimerSource::system().after(context, 1ms);
        fired = true;
    };
    real(&context, fired);
    EXPECT_FALSE(fired);
    EXPECT_TRUE(driver.runUntil([&] { return fired; }));
}

} // namespace
} // namespace tervalane
