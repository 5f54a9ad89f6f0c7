#pragma once

#include "platform/Uuid.h"
#include "transport/SSHCredentials.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

namespace tervalane {

class CancellationToken;

// One keyboard-interactive round waiting for answers: the transfer thread
// blocks in waitForReply() while the main thread presents the questions and
// calls complete(). It finishes exactly once, and its answers are handed out
// at most once and wiped from memory when they are not.
class SSHChallengeRequest {
public:
    // Seconds on a monotonic clock; callable from any thread.
    using Clock = std::function<double()>;
    static constexpr double maximumTimeout = 120;

    // The timeout is clamped to 0...120 seconds; NaN counts as 120.
    SSHChallengeRequest(std::vector<SSHQuestion> questions,
                        std::shared_ptr<CancellationToken> token,
                        double timeoutSeconds = maximumTimeout, Clock now = systemUptime);
    ~SSHChallengeRequest();
    SSHChallengeRequest(const SSHChallengeRequest&) = delete;
    SSHChallengeRequest& operator=(const SSHChallengeRequest&) = delete;

    const Uuid& id() const { return id_; }
    const std::vector<SSHQuestion>& questions() const { return questions_; }

    // Any thread. The answers are kept only when there is one per question,
    // the token is not cancelled and the deadline has not passed.
    void complete(std::optional<SSHAnswers> answers);
    // Blocks until the request is finished, the token is cancelled or the
    // deadline passes, noticing a cancel within 0.1 seconds. On the main
    // thread it never blocks: the request ends at once without answers.
    std::optional<SSHAnswers> waitForReply();
    // Not finished, token not cancelled, deadline not reached.
    bool isPending() const;

    static double systemUptime();

private:
    // Under lock_.
    void discardAnswers();
    void finish();

    const Uuid id_;
    const std::vector<SSHQuestion> questions_;
    const std::shared_ptr<CancellationToken> token_;
    mutable std::mutex lock_;
    std::binary_semaphore ready_{0};
    const Clock now_;
    const double deadline_;
    bool finished_ = false;
    std::optional<SSHAnswers> answers_;
};

} // namespace tervalane
