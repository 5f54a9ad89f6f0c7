/*
 * Moves challenge requests from a waiting line into a single presented slot and completes each
 * with answers or with none. poll fills the slot, and the completion it hands out leads to finish,
 * which empties it. finish does not present the next request; that takes another poll.
 */
#include "transport/SSHChallengeQueue.h"

namespace tervalane {

SSHChallengeQueue::SSHChallengeQueue() : self_(std::make_shared<SSHChallengeQueue*>(this)) {}

// The shared pointer is cleared first, so a completion called from here on finds no queue.
SSHChallengeQueue::~SSHChallengeQueue() {
    *self_ = nullptr;
    for (const auto& entry : pending_)
        entry->request->complete(std::nullopt);
    if (active_)
        active_->request->complete(std::nullopt);
}

void SSHChallengeQueue::enqueue(std::shared_ptr<SSHChallengeRequest> request,
                                std::function<bool()> isCurrent,
                                std::function<void(Completion)> present,
                                std::function<void()> dismiss) {
    pending_.push_back(std::make_shared<Entry>(
        Entry{std::move(request), std::move(isCurrent), std::move(present), std::move(dismiss)}));
    poll();
}

void SSHChallengeQueue::poll() {
    std::deque<std::shared_ptr<Entry>> kept;
    // Stale requests are completed, not just dropped, so that a thread waiting on one wakes. The
    // rest keep their order.
    for (auto& entry : pending_) {
        if (entry->request->isPending() && entry->isCurrent())
            kept.push_back(std::move(entry));
        else
            entry->request->complete(std::nullopt);
    }
    pending_ = std::move(kept);

    // A request being cancelled holds the slot until its completion arrives, so nothing else is
    // presented meanwhile.
    if (active_) {
        if (!active_->cancelling && (!active_->request->isPending() || !active_->isCurrent()))
            cancelActive();
        changed();
        return;
    }
    if (pending_.empty()) {
        changed();
        return;
    }
    active_ = pending_.front();
    pending_.pop_front();
    // The completion carries the id so that a late call for an earlier request cannot finish the
    // one now presented.
    const Uuid id = active_->request->id();
    const std::weak_ptr<SSHChallengeQueue*> queue = self_;
    // A copy: the completion may run inside present() and clear active_.
    const auto present = active_->present;
    present([queue, id](Answers answers) {
        if (const auto alive = queue.lock(); alive && *alive)
            (*alive)->finish(id, std::move(answers));
    });
    changed();
}

void SSHChallengeQueue::finish(const Uuid& id, Answers answers) {
    if (!active_ || active_->request->id() != id)
        return;
    // The slot is emptied before any callback runs, so a second completion for this request
    // returns early.
    const std::shared_ptr<Entry> entry = std::move(active_);
    if (entry->cancelling || !entry->isCurrent() || !entry->request->isPending())
        answers.reset();
    entry->request->complete(std::move(answers));
    changed();
}

// The presented request may stay in the slot after this returns, until its completion comes.
void SSHChallengeQueue::cancelAll() {
    for (const auto& entry : pending_)
        entry->request->complete(std::nullopt);
    pending_.clear();
    if (active_ && !active_->cancelling)
        cancelActive();
    changed();
}

void SSHChallengeQueue::cancelActive() {
    // Set before dismiss, which may call finish or poll again: finish then discards any answers,
    // and poll does not dismiss twice.
    active_->cancelling = true;
    active_->request->complete(std::nullopt);
    // A copy: dismiss may complete at once and clear active_.
    const auto dismiss = active_->dismiss;
    dismiss();
}

void SSHChallengeQueue::changed() const {
    if (didChange)
        didChange();
}

} // namespace tervalane
