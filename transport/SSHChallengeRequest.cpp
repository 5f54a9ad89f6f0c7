/*
 * Hands the answers of one round from the completing thread to the waiting one. The lock guards
 * the finished flag and the answers, while a semaphore wakes the waiter. Whichever side sets the
 * flag first settles the request, and later completions are ignored.
 */
#include "transport/SSHChallengeRequest.h"

#include "platform/MainThread.h"
#include "transport/CancellationToken.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace tervalane {

namespace {

constexpr double wakeInterval = 0.1;

double clampedTimeout(double seconds) {
    // clamp would pass NaN through, and a NaN deadline makes every comparison false. Otherwise -5
    // becomes 0 and 500 becomes 120.
    if (std::isnan(seconds))
        return SSHChallengeRequest::maximumTimeout;
    return std::clamp(seconds, 0.0, SSHChallengeRequest::maximumTimeout);
}

} // namespace

// now_ is declared before deadline_ and so is ready when the deadline is computed; keep that
// order.
SSHChallengeRequest::SSHChallengeRequest(std::vector<SSHQuestion> questions,
                                         std::shared_ptr<CancellationToken> token,
                                         double timeoutSeconds, Clock now)
    : id_(Uuid::random()), questions_(std::move(questions)), token_(std::move(token)),
      now_(std::move(now)), deadline_(now_() + clampedTimeout(timeoutSeconds)) {}

SSHChallengeRequest::~SSHChallengeRequest() {
    discardAnswers();
}

double SSHChallengeRequest::systemUptime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void SSHChallengeRequest::discardAnswers() {
    answers_.reset();
}

void SSHChallengeRequest::finish() {
    finished_ = true;
    // finished_ lets this run only once, so the binary semaphore never exceeds its maximum of 1.
    ready_.release();
}

void SSHChallengeRequest::complete(std::optional<SSHAnswers> answers) {
    const std::lock_guard guard(lock_);
    if (finished_)
        return;
    answers_ = std::move(answers);
    // Refused answers still finish the request, so the waiter wakes with nothing.
    if (answers_ &&
        (answers_->size() != questions_.size() || token_->isCancelled() || now_() >= deadline_))
        discardAnswers();
    finish();
}

std::optional<SSHAnswers> SSHChallengeRequest::waitForReply() {
    std::unique_lock guard(lock_);
    if (MainThread::isCurrentThread()) {
        if (!finished_) {
            discardAnswers();
            finish();
        }
        return std::nullopt;
    }
    while (!finished_) {
        const double left = deadline_ - now_();
        if (token_->isCancelled() || left <= 0)
            break;
        // The lock is released so that complete can take it. Waits are cut to 0.1 seconds because
        // cancelling the token does not release the semaphore.
        guard.unlock();
        (void)ready_.try_acquire_for(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(std::min(left, wakeInterval))));
        guard.lock();
    }
    finished_ = true;
    std::optional<SSHAnswers> result;
    // Checked again, as a cancel or the deadline may have come after the answers were stored.
    if (!token_->isCancelled() && now_() < deadline_)
        result = std::move(answers_);
    // A moved-from optional still holds a value, so it is reset here on both paths.
    discardAnswers();
    return result;
}

bool SSHChallengeRequest::isPending() const {
    const std::lock_guard guard(lock_);
    return !finished_ && !token_->isCancelled() && now_() < deadline_;
}

} // namespace tervalane
