/*
 * Keeps posted tasks in a mutex-guarded queue that any thread may fill and only the constructing
 * thread empties. The object is installed as the MainThread for its lifetime, and runUntil()
 * alternates between its condition and runPending().
 */
#include "testing/ManualMainThread.h"

#include <stdexcept>

namespace tervalane::testing {

ManualMainThread::ManualMainThread() : thread_(std::this_thread::get_id()) {
    MainThread::install(this);
}

ManualMainThread::~ManualMainThread() {
    MainThread::install(nullptr);
}

bool ManualMainThread::isCurrent() const {
    return std::this_thread::get_id() == thread_;
}

void ManualMainThread::post(std::function<void()> task) {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

void ManualMainThread::runPending() {
    if (!isCurrent())
        throw std::logic_error("posted tasks run on the main thread only");
    // Swapping the queue out lets tasks run without the lock, so a task may call post() itself.
    // What it posts waits for the next runPending().
    std::deque<std::function<void()>> batch;
    {
        const std::lock_guard lock(mutex_);
        batch.swap(tasks_);
    }
    for (auto& task : batch)
        task();
}

bool ManualMainThread::runUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace tervalane::testing
