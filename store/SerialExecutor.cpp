/*
 * Runs queued work on a single thread that sleeps on a condition variable between items. The queue
 * and the stop flag are shared under one mutex, and submit() and the destructor signal after
 * changing them.
 */
#include "store/SerialExecutor.h"

namespace tervalane {

// The thread may enter loop() at once, so thread_ must stay the last member, after the state the
// loop uses.
SerialExecutor::SerialExecutor() : thread_([this] { loop(); }) {}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialExecutor::submit(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialExecutor::whenIdle(std::chrono::milliseconds after, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    idleAfter_ = after;
    idleWork_ = std::move(work);
}

void SerialExecutor::loop() {
    bool workedSinceIdle = false;
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            const auto ready = [this] { return stopping_ || !pending_.empty(); };
            if (idleWork_ && workedSinceIdle) {
                if (!wake_.wait_for(lock, idleAfter_, ready)) {
                    workedSinceIdle = false;
                    work = idleWork_;
                }
            } else {
                wake_.wait(lock, ready);
            }
            if (!work) {
                // An empty queue here means stopping_ woke the loop, so it ends only after the
                // queue is drained.
                if (pending_.empty())
                    return;
                work = std::move(pending_.front());
                pending_.pop_front();
                workedSinceIdle = true;
            }
        }
        // Runs with the mutex released, so other threads can submit meanwhile.
        work();
    }
}

} // namespace tervalane
