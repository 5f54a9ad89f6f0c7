#pragma once

#include "transport/SSHChallengeRequest.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {

// The keyboard-interactive rounds one window has to present, shown one at a
// time. Main thread only. Its owner calls poll() whenever something may have
// changed and steadily while requests exist, and cancelAll() when it stops
// presenting.
class SSHChallengeQueue {
public:
    using Answers = std::optional<SSHAnswers>;
    using Completion = std::function<void(Answers)>;

    SSHChallengeQueue();
    // Requests still queued end without answers, so no transfer waits for a
    // window that is gone.
    ~SSHChallengeQueue();
    SSHChallengeQueue(const SSHChallengeQueue&) = delete;
    SSHChallengeQueue& operator=(const SSHChallengeQueue&) = delete;

    // isCurrent tells whether the context that asked still stands; present
    // shows the questions and calls its completion once with the user's
    // answers (or none); dismiss takes a presented request away, after which
    // its completion is still expected.
    void enqueue(std::shared_ptr<SSHChallengeRequest> request, std::function<bool()> isCurrent,
                 std::function<void(Completion)> present, std::function<void()> dismiss);
    // Drops stale requests, dismisses a stale presented one, presents the next.
    void poll();
    // Ends every request without answers.
    void cancelAll();
    bool isIdle() const { return !active_ && pending_.empty(); }

    // Called after every change of the queued or presented request.
    std::function<void()> didChange;

private:
    struct Entry {
        std::shared_ptr<SSHChallengeRequest> request;
        std::function<bool()> isCurrent;
        std::function<void(Completion)> present;
        std::function<void()> dismiss;
        bool cancelling = false;
    };

    void finish(const Uuid& id, Answers answers);
    void cancelActive();
    void changed() const;

    std::deque<std::shared_ptr<Entry>> pending_;
    std::shared_ptr<Entry> active_;
    // What completions hold instead of the queue: it reads null once the
    // queue is gone, so a late completion finds nothing to finish.
    std::shared_ptr<SSHChallengeQueue*> self_;
};

} // namespace tervalane
