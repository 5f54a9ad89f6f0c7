/*
 * Tests a single SSHChallengeRequest, where complete() delivers answers on one thread while
 * waitForReply() blocks another. Answers count only if their number matches the questions and
 * neither the deadline nor a cancel has come first, and they are handed out once. ManualClock
 * takes the place of real time where a deadline matters, and waitOnWorker moves the wait to
 * another thread because the main thread is refused.
 */
#include "testing/ManualMainThread.h"
#include "transport/CancellationToken.h"
#include "transport/SSHChallengeRequest.h"

#include <atomic>
#include <cmath>
#include <future>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

using Answers = std::optional<SSHAnswers>;

const std::vector<SSHQuestion> twoQuestions{{"Password: ", false}, {"Code: ", true}};

// A clock the test moves by hand.
struct ManualClock {
    // Shared and atomic, because the request may read the time on a worker while the test moves
    // it; the lambda's own reference keeps the value alive.
    std::shared_ptr<std::atomic<double>> seconds = std::make_shared<std::atomic<double>>(1000);
    SSHChallengeRequest::Clock clock() const {
        return [seconds = seconds] {
            return seconds->load();
        };
    }
    // Load and store are separate steps, which is enough while a single thread moves the clock.
    void advance(double by) { *seconds = *seconds + by; }
};

// get() blocks until the worker has returned, so the captured reference cannot outlive `request`.
Answers waitOnWorker(SSHChallengeRequest& request) {
    return std::async(std::launch::async, [&request] { return request.waitForReply(); }).get();
}

TEST(SSHChallengeRequest, HandsOutAcceptedAnswersOnce) {
    auto token = CancellationToken::make();
    SSHChallengeRequest request(twoQuestions, token);
    auto waiting = std::async(std::launch::async, [&request] { return request.waitForReply(); });
    // This may run before or after the worker begins to wait, and the answers must arrive either
    // way.
    request.complete(SSHAnswers{"secret", "123456"});

    EXPECT_EQ(waiting.get(), (SSHAnswers{"secret", "123456"}));
    EXPECT_FALSE(request.isPending());
    EXPECT_EQ(waitOnWorker(request), std::nullopt);
    request.complete(SSHAnswers{"again", "again"});
    EXPECT_EQ(waitOnWorker(request), std::nullopt);
}

TEST(SSHChallengeRequest, DiscardsAnswersInTheWrongNumberLateOrAfterCancel) {
    ManualClock time;
    auto token = CancellationToken::make();

    SSHChallengeRequest wrongCount(twoQuestions, token, 120, time.clock());
    wrongCount.complete(SSHAnswers{"only one"});
    EXPECT_EQ(waitOnWorker(wrongCount), std::nullopt);

    SSHChallengeRequest late(twoQuestions, token, 30, time.clock());
    // At exactly 30 seconds the request is already closed.
    time.advance(30);
    EXPECT_FALSE(late.isPending());
    late.complete(SSHAnswers{"a", "b"});
    EXPECT_EQ(waitOnWorker(late), std::nullopt);

    SSHChallengeRequest cancelled(twoQuestions, token, 120, time.clock());
    // Answers already accepted but not yet collected are still dropped by a cancel. The three
    // requests share the token, so this case has to come last.
    cancelled.complete(SSHAnswers{"a", "b"});
    token->cancel();
    EXPECT_EQ(waitOnWorker(cancelled), std::nullopt);
}

TEST(SSHChallengeRequest, DeadlineIsAtMostTwoMinutes) {
    struct Case {
        double timeout;
        double open;
    };
    // 600 is cut to 120, NAN also becomes 120, -5 becomes 0 and so is closed from the start, and
    // 45 stays. For 45 the checks fall at 44.99 and 45.01 seconds.
    for (const Case test : {Case{600, 120}, Case{NAN, 120}, Case{-5, 0}, Case{45, 45}}) {
        ManualClock time;
        SSHChallengeRequest request(twoQuestions, CancellationToken::make(), test.timeout,
                                    time.clock());
        if (test.open > 0) {
            time.advance(test.open - 0.01);
            EXPECT_TRUE(request.isPending()) << test.timeout;
            time.advance(0.02);
        }
        EXPECT_FALSE(request.isPending()) << test.timeout;
    }
}

TEST(SSHChallengeRequest, AWaitEndsWhenTheTokenIsCancelledOrTheDeadlinePasses) {
    ManualClock time;
    auto token = CancellationToken::make();
    SSHChallengeRequest expiring(twoQuestions, token, 120, time.clock());
    auto waiting = std::async(std::launch::async, [&] { return expiring.waitForReply(); });
    // Moving the clock wakes nobody, so a worker already waiting has to look at the time again by
    // itself.
    time.advance(121);
    EXPECT_EQ(waiting.get(), std::nullopt);

    SSHChallengeRequest cancelling(twoQuestions, token);
    waiting = std::async(std::launch::async, [&] { return cancelling.waitForReply(); });
    token->cancel();
    EXPECT_EQ(waiting.get(), std::nullopt);
    EXPECT_FALSE(cancelling.isPending());
}

TEST(SSHChallengeRequest, TheMainThreadGetsNoAnswersInsteadOfBlocking) {
    // While this object lives, the test's own thread counts as the main one. The refused wait also
    // finishes the request, so answers given afterwards no longer reach even a worker.
    testing::ManualMainThread mainThread;
    SSHChallengeRequest request(twoQuestions, CancellationToken::make());

    EXPECT_EQ(request.waitForReply(), std::nullopt);
    EXPECT_FALSE(request.isPending());
    request.complete(SSHAnswers{"a", "b"});
    EXPECT_EQ(waitOnWorker(request), std::nullopt);
}

} // namespace
} // namespace tervalane
