#pragma once

#include <condition_variable>
#include <mutex>

namespace tervalane::testing {

// Holds worker-thread calls until the test lets them go: a closed gate blocks
// each caller of pass() until open() or step(). Thread-safe.
class WorkerGate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    // Lets every held and later caller through.
    void open() {
        std::lock_guard lock(mutex_);
        closed_ = false;
        steps_ = 0;
        changed_.notify_all();
    }
    // Lets one held (or the next) caller through; the gate stays closed.
    void step() {
        std::lock_guard lock(mutex_);
        ++steps_;
        changed_.notify_all();
    }
    // Called on the worker thread.
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !closed_ || steps_ > 0; });
        if (closed_)
            --steps_;
        --waiting_;
    }
    // How many callers are held now.
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    int steps_ = 0;
    int waiting_ = 0;
};

} // namespace tervalane::testing
