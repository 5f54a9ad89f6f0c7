/*
 * Drives a FinderDownloadScheduler from the test thread while its runs sit on a real thread pool,
 * held until a test ends them. A test makes requests, enqueues them, starts one per launch() and
 * ends a run by its id. It then pumps the driver through settle(), because a row leaves the
 * running state only once the main thread has handled the end. Results are read from three places:
 * the rows, the finished signal and the completions gathered by request name. The last two tests
 * check the texts of a bare row and of the states, with no scheduler.
 */
#include "platform/DurationText.h"
#include "testing/MainThreadDriver.h"
#include "testing/ManualTimerSource.h"
#include "transfer/FinderDownloadScheduler.h"
#include "transport/TervalaneError.h"

#include <QThreadPool>
#include <condition_variable>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {
namespace {

using namespace std::chrono_literals;
using State = FinderDownload::State;
using Case = TervalaneError::Case;

// Second paragraph of a cancelled row's detail; the reason for the cancellation comes first.
constexpr std::string_view restart =
    "Drag the item to the file manager again to restart. File manager downloads cannot resume "
    "after their original request ends.";
// Second paragraph of a failed row's detail, after the description of the error.
constexpr std::string_view failed =
    "The download requested by the file manager could not finish. Check the destination and "
    "drag the item again when the problem is resolved.";

std::string paragraphs(std::string_view first, std::string_view second) {
    return std::string(first) + "\n\n" + std::string(second);
}

Connection connectionTo(std::string_view host) {
    return Connection(TransferProtocol::explicitFTPS, host, 21, "user", "secret", false,
                      std::nullopt, false, FTPFilenameEncoding::automatic);
}

// The case an outcome carries; none for success.
std::optional<Case> caseOf(const std::exception_ptr& error) {
    // Must come first: rethrowing a null exception_ptr is undefined behaviour.
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const TervalaneError& failure) {
        return failure.kind();
    } catch (...) {
        // Another exception type also yields no case, just like success, so only this recorded
        // failure tells the two apart.
        ADD_FAILURE() << "not a TervalaneError";
    }
    return std::nullopt;
}

// Runs that wait until the test ends them, or until their token is cancelled
// (then they fail with cancelled, as the writer does).
class HeldRuns {
public:
    // The returned run keeps a plain pointer to this object, so the object has to outlive each run
    // made from it. The fixture sees to that by waiting for the pool in its destructor.
    FinderDownloadScheduler::Run body() {
        return [this](FinderDownloadRequest& request,
                      const std::shared_ptr<CancellationToken>& token) {
            std::unique_lock guard(lock_);
            // Counts starts and never goes down, so awaitStarted() takes the total since the test
            // began, not the number running now.
            ++started_;
            changed_.notify_all();
            // A cancelled token wakes nobody, so look now and then.
            while (!released_ && !token->isCancelled() && !ends_.contains(request.id()))
                changed_.wait_for(guard, 5ms);
            // An end given for this id wins over cancellation: with an entry present, the run
            // succeeds or throws that error even if its token is cancelled too. Leaving the loop
            // without an entry, through releaseAll() or the token, means cancelled.
            const auto end = ends_.find(request.id());
            if (end != ends_.end() && end->second)
                std::rethrow_exception(end->second);
            if (end == ends_.end())
                throw TervalaneError(Case::cancelled);
        };
    }
    // Lets the run of id end with error (none: success).
    void end(const Uuid& id, std::exception_ptr error = nullptr) {
        std::lock_guard guard(lock_);
        // The entry stays, so the order of end() and the start of the run does not matter: a run
        // that begins later finds it and ends without waiting.
        ends_[id] = std::move(error);
        changed_.notify_all();
    }
    void releaseAll() {
        std::lock_guard guard(lock_);
        // Runs that begin after this are not held either; without an entry of their own they fail
        // with cancelled at once.
        released_ = true;
        changed_.notify_all();
    }
    // Waits from the test thread until count runs have begun.
    void awaitStarted(int count) {
        std::unique_lock guard(lock_);
        // Has no time limit and does not pump the driver, so count must not exceed the number of
        // runs already launched; otherwise the test hangs here.
        changed_.wait(guard, [&] { return started_ >= count; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<Uuid, std::exception_ptr> ends_;
    int started_ = 0;
    bool released_ = false;
};

class FinderDownloadSchedulerTest : public ::testing::Test {
protected:
    FinderDownloadSchedulerTest() {
        // A held run occupies a pool thread for as long as it is held.
        // EveryRequestIsCompletedExactlyOnce holds three at once, and with fewer threads than that
        // awaitStarted(3) would never return.
        pool.setMaxThreadCount(8);
        // There is no context object, so the connection lasts until the scheduler is destroyed.
        // The list it fills is declared before the scheduler and therefore outlives it.
        QObject::connect(
            &*scheduler, &FinderDownloadScheduler::finished,
            [this](const Connection& connection, State state, std::exception_ptr error) {
                finishes.push_back({connection.host(), state, caseOf(error)});
            });
    }
    // The order matters. Held runs must be released before the wait, or waitForDone() would block
    // for good. Draining comes last, so that what the runs left for the main thread is handled
    // while the members still exist.
    ~FinderDownloadSchedulerTest() override {
        runs.releaseAll();
        pool.waitForDone();
        driver.drain();
    }

    // The name doubles as the key in completions, so requests that are to be told apart need
    // different names. Passing an id makes a second request that clashes with an earlier one. Only
    // files get a size (10 bytes); a directory has none.
    std::shared_ptr<FinderDownloadRequest> request(std::string_view host, const std::string& name,
                                                   EntryKind kind = EntryKind::file,
                                                   std::optional<Uuid> id = std::nullopt) {
        const Uuid made = id.value_or(Uuid::random());
        return std::make_shared<FinderDownloadRequest>(
            made,
            RemoteEntry(name, kind,
                        kind == EntryKind::file ? std::optional<std::int64_t>(10) : std::nullopt),
            RemotePath::absolute("/srv"), "/home/user/Desktop/" + name, connectionTo(host),
            [this, name](std::exception_ptr error) { completions[name].push_back(caseOf(error)); });
    }

    // The reference points into the scheduler's rows, so callers look the row up again after each
    // step instead of keeping it. An unknown id throws, which fails the test.
    const FinderDownload& row(const Uuid& id) const {
        for (const FinderDownload& candidate : scheduler->rows())
            if (candidate.id == id)
                return candidate;
        throw std::runtime_error("no row");
    }

    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const FinderDownload& each : scheduler->rows())
            found.push_back(each.name);
        return found;
    }

    // Returns whether a request was started. A server takes part while its active count is below
    // slotsPerServer. Each token made is also kept in tokens, so tokens.back() belongs to the
    // newest run and a test can cancel it directly.
    bool launch(int slotsPerServer = 8) {
        return scheduler->launchNext(
            [&](const Connection& c) { return scheduler->activeCount(c.host()) < slotsPerServer; },
            [&] { return tokens.emplace_back(CancellationToken::make()); });
    }

    // Waits until the row of id has left the running state.
    void settle(const Uuid& id) {
        // A failed ASSERT leaves only this helper, so the calling test goes on to its own checks.
        ASSERT_TRUE(driver.runUntil([&] { return row(id).state != State::running; }));
    }

    // One finished signal reduced to comparable values, since two exception_ptr objects holding
    // equal errors do not compare equal.
    struct Finish {
        std::string host;
        State state;
        std::optional<Case> error;
        friend bool operator==(const Finish&, const Finish&) = default;
    };

    testing::MainThreadDriver driver;
    testing::ManualTimerSource timers;
    QThreadPool pool;
    HeldRuns runs;
    // By request name; the scheduler completes what it still holds when it goes.
    std::map<std::string, std::vector<std::optional<Case>>> completions;
    std::vector<Finish> finishes;
    // Declared after the timers, pool and runs it refers to, so it is destroyed before them. It is
    // optional so that a test can destroy it early with reset().
    std::optional<FinderDownloadScheduler> scheduler{std::in_place, timers, pool, runs.body()};
    std::vector<std::shared_ptr<CancellationToken>> tokens;
};

TEST_F(FinderDownloadSchedulerTest, ABusyServerHoldsBackOnlyItsOwnRequests) {
    const auto a1 = request("a.example", "a1");
    const auto a2 = request("a.example", "a2");
    const auto b = request("b.example", "b");
    for (const auto& each : {a1, a2, b})
        scheduler->enqueue(each);
    // With one slot per server the first call starts a1. The second has to pass over a2, because
    // a.example is full, and starts b. The third finds only a2 and returns false.
    while (launch(1)) {
    }
    EXPECT_EQ(row(a1->id()).state, State::running);
    EXPECT_EQ(row(a2->id()).state, State::queued);
    EXPECT_EQ(row(b->id()).state, State::running);
    EXPECT_EQ(row(a1->id()).detail, "Downloading to the file manager…");
    EXPECT_EQ(row(a2->id()).detail, "Waiting to download to the file manager.");
    // Counts queued and running requests together: two running plus a2 waiting.
    EXPECT_EQ(scheduler->requestCount(), 3u);
    EXPECT_EQ(scheduler->runningCount(), 2u);
}

TEST_F(FinderDownloadSchedulerTest, ActiveCountIgnoresLetterCaseAndOuterDotsAndQueuedRequests) {
    // The outer dot is part of the stored host here, so both the stored and the asked spelling
    // have to be normalised for the counts below to match.
    scheduler->enqueue(request("files.example.", "running"));
    scheduler->enqueue(request("other.example", "elsewhere"));
    ASSERT_TRUE(launch());
    ASSERT_TRUE(launch());
    // Enqueued after both launches so that it stays queued; if it were counted, the results below
    // would be 2.
    scheduler->enqueue(request("files.example", "queued"));
    for (std::string_view host : {"FILES.Example", "files.example.", "..files.example"})
        EXPECT_EQ(scheduler->activeCount(host), 1) << host;
    // The whole host must match; being the last label of two running hosts is not enough.
    EXPECT_EQ(scheduler->activeCount("example"), 0);
}

TEST_F(FinderDownloadSchedulerTest, CancellingQueuedAndRunningRowsEndsThemWithTheReason) {
    const auto running = request("a.example", "folder", EntryKind::directory);
    const auto queued = request("a.example", "queued.txt");
    std::vector<std::string> details;
    // The signal may come several times with the same text, so only changes of the text are
    // recorded. The slot looks up the running request's row, which is why that request has to be
    // the first one enqueued.
    QObject::connect(&*scheduler, &FinderDownloadScheduler::changed, [&] {
        const std::string& now = row(running->id()).detail;
        if (details.empty() || details.back() != now)
            details.push_back(now);
    });
    scheduler->enqueue(running);
    scheduler->enqueue(queued);
    // The folder takes the only slot, which leaves queued.txt waiting.
    ASSERT_TRUE(launch(1));

    // A queued request has no run to wait for, so its row and completion are final when cancel()
    // returns, without pumping the driver.
    scheduler->cancel(queued->id(), FinderDownloadReason::cancelledBeforeStart);
    EXPECT_EQ(row(queued->id()).state, State::cancelled);
    EXPECT_EQ(row(queued->id()).detail,
              paragraphs(FinderDownloadReason::cancelledBeforeStart, restart));
    EXPECT_EQ(completions["queued.txt"], std::vector<std::optional<Case>>{Case::cancelled});

    // For a running request cancel() only asks the run to stop. The row stays running, with a
    // cancelling text, until the run has noticed its token and the driver has delivered the end.
    scheduler->cancel(running->id(), FinderDownloadReason::cancelledByUser);
    EXPECT_EQ(row(running->id()).state, State::running);
    settle(running->id());
    EXPECT_EQ(row(running->id()).state, State::cancelled);
    EXPECT_EQ(details, (std::vector<std::string>{
                           "Waiting to download to the file manager.",
                           "Downloading and checking the folder for the file manager…",
                           "Cancelling the file manager download…",
                           paragraphs(FinderDownloadReason::cancelledByUser, restart)}));
    EXPECT_EQ(completions["folder"], std::vector<std::optional<Case>>{Case::cancelled});
    // The signal carries no error for a cancellation, although the completions of both requests
    // receive Case::cancelled.
    EXPECT_EQ(finishes, (std::vector<Finish>{{"a.example", State::cancelled, std::nullopt},
                                             {"a.example", State::cancelled, std::nullopt}}));
}

TEST_F(FinderDownloadSchedulerTest, TheEndOfARunDecidesTheRow) {
    const auto network = TervalaneError::network(56, 0);
    // reported is the case expected in the finished signal. It is set only for a real failure;
    // both kinds of cancellation leave it empty.
    const struct {
        const char* name;
        std::exception_ptr error;
        bool cancelToken;
        State state;
        std::string detail;
        std::optional<Case> reported;
    } cases[] = {
        {"success", nullptr, false, State::completed, "Downloaded to the file manager.",
         std::nullopt},
        {"network", std::make_exception_ptr(network), false, State::failed,
         paragraphs(network.description(), failed), Case::network},
        {"token cancelled", std::make_exception_ptr(network), true, State::cancelled,
         paragraphs("The file manager download was interrupted.", restart), std::nullopt},
        {"cancelled error", std::make_exception_ptr(TervalaneError(Case::cancelled)), false,
         State::cancelled, paragraphs("The file manager download was interrupted.", restart),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scheduler and its old rows are shared by the cases, so the signals of the previous
        // case must go before the single expected one is compared.
        finishes.clear();
        const auto one = request("a.example", c.name);
        scheduler->enqueue(one);
        ASSERT_TRUE(launch());
        // The run may notice the token first and throw cancelled, or find its end first and throw
        // the network error. The row has to become cancelled either way, so the outcome does not
        // depend on timing.
        if (c.cancelToken)
            tokens.back()->cancel();
        runs.end(one->id(), c.error);
        settle(one->id());
        EXPECT_EQ(row(one->id()).state, c.state);
        EXPECT_EQ(row(one->id()).detail, c.detail);
        EXPECT_EQ(row(one->id()).bytesPerSecond, 0);
        // The row names a destination only once the item has been completed there.
        EXPECT_EQ(row(one->id()).destination,
                  c.state == State::completed ? std::optional(one->destination()) : std::nullopt);
        EXPECT_EQ(completions[c.name].size(), 1u);
        EXPECT_EQ(finishes, (std::vector<Finish>{{"a.example", c.state, c.reported}}));
    }
}

TEST_F(FinderDownloadSchedulerTest, ClearingKeepsWhatIsNotFinishedAndRemovalOnlyFinishedRows) {
    const auto completed = request("a.example", "completed");
    const auto cancelled = request("a.example", "cancelled");
    const auto rejected = request("a.example", "failed");
    const auto queued = request("b.example", "queued");
    const auto running = request("a.example", "running");
    // Launched while it is alone in the queue, so this launch can only start this request.
    scheduler->enqueue(completed);
    ASSERT_TRUE(launch());
    runs.end(completed->id());
    settle(completed->id());
    scheduler->enqueue(cancelled);
    // Cancelled while still queued, so it gets a finished row without ever running.
    scheduler->cancel(cancelled->id(), FinderDownloadReason::cancelledByUser);
    // Adds a failed row directly; the request is never enqueued.
    scheduler->reject(rejected, std::make_exception_ptr(TervalaneError(Case::invalidStage)));
    // Enqueued and launched before the last request is added, so that one stays queued although
    // its server has free slots.
    scheduler->enqueue(running);
    ASSERT_TRUE(launch());
    scheduler->enqueue(queued);

    // Drops the completed and the cancelled row but keeps the failed one, which leaves only
    // through removeHistory().
    scheduler->clearFinished();
    EXPECT_EQ(names(), (std::vector<std::string>{"failed", "running", "queued"}));
    // Removal is ignored for running and queued rows, so the list below is unchanged.
    scheduler->removeHistory(running->id());
    scheduler->removeHistory(queued->id());
    EXPECT_EQ(names(), (std::vector<std::string>{"failed", "running", "queued"}));
    scheduler->removeHistory(rejected->id());
    EXPECT_EQ(names(), (std::vector<std::string>{"running", "queued"}));
}

TEST_F(FinderDownloadSchedulerTest, EveryRequestIsCompletedExactlyOnce) {
    const auto rejected = request("a.example", "rejected");
    scheduler->reject(rejected, std::make_exception_ptr(TervalaneError(Case::invalidStage)));
    // Rejecting the same request again adds neither a second row nor a second completion.
    scheduler->reject(rejected, std::make_exception_ptr(TervalaneError(Case::invalidStage)));
    EXPECT_EQ(row(rejected->id()).detail,
              paragraphs(TervalaneError(Case::invalidStage).description(), failed));

    const auto original = request("a.example", "original");
    // Shares its id with original but is a separate object with its own completion, which must
    // still be called even though the id is taken.
    const auto sameId = request("a.example", "same id", EntryKind::file, original->id());
    const auto rejectedSameId =
        request("a.example", "rejected id", EntryKind::file, original->id());
    scheduler->enqueue(original);
    // The same object again has no effect: it stays queued once and is not completed early. A
    // different object with a known id gets no row and ends with cancelled, and reject() treats it
    // the same way instead of passing on its invalidStage error.
    scheduler->enqueue(original);
    scheduler->enqueue(sameId);
    scheduler->reject(rejectedSameId, std::make_exception_ptr(TervalaneError(Case::invalidStage)));
    EXPECT_EQ(names(), (std::vector<std::string>{"rejected", "original"}));

    const auto runsTwice = request("a.example", "runs twice");
    scheduler->enqueue(runsTwice);
    ASSERT_TRUE(launch());
    ASSERT_TRUE(launch());
    // Both runs must have begun before run() is called directly further down; otherwise that call
    // could be the first one and would not throw.
    runs.awaitStarted(2);
    const auto outlived = request("a.example", "outlived");
    scheduler->enqueue(outlived);
    ASSERT_TRUE(launch());
    runs.awaitStarted(3);
    // A request that ran once cannot run again.
    EXPECT_THROW(runsTwice->run(CancellationToken::make()), TervalaneError);
    runs.end(runsTwice->id());
    settle(runsTwice->id());

    const auto leftQueued = request("a.example", "left queued");
    scheduler->enqueue(leftQueued);
    // Destroys the scheduler with original and outlived still running and one request queued. The
    // queued one is completed as cancelled, while the running ones keep going and report their own
    // success later. From here on row(), names() and settle() must not be used.
    scheduler.reset();
    runs.end(outlived->id());
    runs.end(original->id());
    // The last completions may come from pool threads or through the main thread, so both are
    // waited for before the lists are read.
    pool.waitForDone();
    driver.drain();

    using Completions = std::vector<std::optional<Case>>;
    EXPECT_EQ(completions["rejected"], Completions{Case::invalidStage});
    EXPECT_EQ(completions["original"], Completions{std::nullopt});
    EXPECT_EQ(completions["same id"], Completions{Case::cancelled});
    EXPECT_EQ(completions["rejected id"], Completions{Case::cancelled});
    EXPECT_EQ(completions["runs twice"], Completions{std::nullopt});
    EXPECT_EQ(completions["outlived"], Completions{std::nullopt});
    EXPECT_EQ(completions["left queued"], Completions{Case::cancelled});
}

TEST(FinderDownloadRow, TimeRemaining) {
    // Ten years of 365 days in seconds (3650 × 86,400), the longest time a row shows.
    const auto longest = platform::abbreviatedDuration(315'360'000);
    // 1000 bytes at 400 per second take 2.5 seconds, which is rounded up to 3. With all bytes
    // received the text is "Finishing". A zero rate, an unknown total, more received than the
    // total (20 of 10) or a row that is not running gives a dash. The largest total at 1 byte per
    // second is capped at the longest time.
    const struct {
        State state;
        std::optional<std::int64_t> total;
        std::int64_t received;
        std::int64_t rate;
        std::string expected;
    } cases[] = {
        {State::running, 1000, 0, 400, platform::abbreviatedDuration(3)},
        {State::running, 1000, 1000, 400, "Finishing"},
        {State::running, 1000, 0, 0, "—"},
        {State::running, std::numeric_limits<std::int64_t>::max(), 0, 1, longest},
        {State::running, std::nullopt, 0, 400, "—"},
        {State::running, 10, 20, 400, "—"},
        {State::queued, 1000, 0, 400, "—"},
    };
    for (const auto& c : cases) {
        FinderDownload row;
        row.state = c.state;
        row.totalBytes = c.total;
        row.received = c.received;
        row.bytesPerSecond = c.rate;
        EXPECT_EQ(row.timeRemaining(), c.expected)
            << text(c.state) << " " << c.total.value_or(-1) << " " << c.received << " " << c.rate;
    }
}

TEST(FinderDownloadRow, StateTexts) {
    // Each state must survive the way to text and back.
    for (State state :
         {State::queued, State::running, State::completed, State::cancelled, State::failed})
        EXPECT_EQ(finderDownloadStateFromText(text(state)), state);
    EXPECT_EQ(text(State::failed), "Needs Review");
    EXPECT_EQ(text(State::running), "Downloading");
    // Reading is case-sensitive, and unknown text gives no state instead of a default.
    EXPECT_EQ(finderDownloadStateFromText("queued"), std::nullopt);
}

} // namespace
} // namespace tervalane
