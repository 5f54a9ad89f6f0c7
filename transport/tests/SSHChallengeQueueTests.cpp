/*
 * Drives SSHChallengeQueue by hand, with Presented in the place of the window that shows a
 * request. The queue presents one request and hands out a completion; calling that settles the
 * request, and the next one is shown by a later poll(), not from inside the completion. A
 * dismissed request keeps its place until its completion has been called, even though its outcome
 * is already decided.
 */
#include "transport/CancellationToken.h"
#include "transport/SSHChallengeQueue.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using Answers = SSHChallengeQueue::Answers;

// What a presenter saw of one request, and the completion it holds.
struct Presented {
    std::shared_ptr<SSHChallengeRequest> request;
    // Read by the queue through the lambda in enqueueIn, so clearing it makes the request stale by
    // the next poll().
    bool current = true;
    int presentations = 0;
    int dismissals = 0;
    SSHChallengeQueue::Completion completion;

    // The callbacks capture `this`, so a Presented must not be moved or copied to another place
    // once it is queued.
    void enqueueIn(SSHChallengeQueue& queue) {
        queue.enqueue(
            request, [this] { return current; },
            [this](SSHChallengeQueue::Completion done) {
                ++presentations;
                completion = std::move(done);
            },
            [this] { ++dismissals; });
    }
    // The request's outcome without blocking: it must have finished already.
    Answers outcome() const {
        // Accepted answers are handed out once, so a second call for the same request would return
        // nothing.
        EXPECT_FALSE(request->isPending());
        return request->waitForReply();
    }
};

Presented presented(std::shared_ptr<CancellationToken> token = CancellationToken::make()) {
    Presented made;
    made.request = std::make_shared<SSHChallengeRequest>(
        std::vector<SSHQuestion>{{"Verification code: ", true}}, std::move(token));
    return made;
}

TEST(SSHChallengeQueue, PresentsOneRequestAtATimeInOrder) {
    SSHChallengeQueue queue;
    int changes = 0;
    queue.didChange = [&changes] {
        ++changes;
    };
    Presented first = presented();
    Presented second = presented();
    first.enqueueIn(queue);
    second.enqueueIn(queue);

    EXPECT_EQ(first.presentations, 1);
    EXPECT_EQ(second.presentations, 0);
    first.completion(SSHAnswers{"111111"});
    EXPECT_EQ(first.outcome(), SSHAnswers{"111111"});
    EXPECT_EQ(second.presentations, 0);

    queue.poll();
    EXPECT_EQ(second.presentations, 1);
    second.completion(SSHAnswers{"222222"});
    EXPECT_EQ(second.outcome(), SSHAnswers{"222222"});
    queue.poll();
    EXPECT_TRUE(queue.isIdle());
    // Only a lower bound, so extra notifications do not fail the test.
    EXPECT_GE(changes, 5);
}

TEST(SSHChallengeQueue, CancelAllEndsEveryRequestAndDismissesThePresentedOne) {
    SSHChallengeQueue queue;
    Presented shown = presented();
    Presented waiting = presented();
    shown.enqueueIn(queue);
    waiting.enqueueIn(queue);

    queue.cancelAll();
    EXPECT_EQ(shown.dismissals, 1);
    EXPECT_EQ(shown.outcome(), std::nullopt);
    EXPECT_EQ(waiting.outcome(), std::nullopt);
    EXPECT_EQ(waiting.presentations, 0);
    EXPECT_FALSE(queue.isIdle()) << "the dismissed request stays until its completion";

    // The outcome was settled by cancelAll, so this late answer does no more than free the place
    // in the queue.
    shown.completion(SSHAnswers{"too late"});
    EXPECT_TRUE(queue.isIdle());
    queue.cancelAll();
    EXPECT_EQ(shown.dismissals, 1);
}

TEST(SSHChallengeQueue, StaleRequestsAreDroppedOrDismissedAndTheirAnswersIgnored) {
    SSHChallengeQueue queue;
    auto cancelledToken = CancellationToken::make();
    Presented shown = presented();
    Presented replaced = presented();
    Presented cancelled = presented(cancelledToken);
    Presented next = presented();
    shown.enqueueIn(queue);
    replaced.enqueueIn(queue);
    cancelled.enqueueIn(queue);
    next.enqueueIn(queue);

    // Three requests go stale at once: `replaced` and `shown` through their own check, `cancelled`
    // through its token. A single poll() has to deal with all of them, whether waiting or
    // presented.
    replaced.current = false;
    cancelledToken->cancel();
    shown.current = false;
    queue.poll();
    EXPECT_EQ(replaced.outcome(), std::nullopt);
    EXPECT_EQ(cancelled.outcome(), std::nullopt);
    EXPECT_EQ(shown.dismissals, 1);

    // Until this call the dismissed request holds the only place, which is why `next` appears with
    // the poll() after it.
    shown.completion(SSHAnswers{"ignored"});
    EXPECT_EQ(shown.outcome(), std::nullopt);
    queue.poll();
    EXPECT_EQ(replaced.presentations + cancelled.presentations, 0);
    EXPECT_EQ(next.presentations, 1);
}

TEST(SSHChallengeQueue, ACompletionOutlivingItsQueueFinishesNothing) {
    Presented shown = presented();
    Presented waiting = presented();
    {
        // The inner scope destroys the queue with one request shown and one waiting, and both must
        // end without answers rather than stay pending.
        SSHChallengeQueue queue;
        shown.enqueueIn(queue);
        waiting.enqueueIn(queue);
    }
    EXPECT_EQ(shown.outcome(), std::nullopt);
    EXPECT_EQ(waiting.outcome(), std::nullopt);
    // `shown` still holds the completion although its queue is gone. Nothing is left to assert
    // except that the call returns.
    shown.completion(SSHAnswers{"after the window closed"});
}

} // namespace
} // namespace tervalane
