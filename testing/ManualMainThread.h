#pragma once

#include "platform/MainThread.h"

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tervalane::testing {

// The main-thread hand-off for tests: the thread that makes it is the main
// thread, and posted tasks run only when that thread pumps them. Installed
// for as long as it lives.
class ManualMainThread : public MainThread {
public:
    ManualMainThread();
    ~ManualMainThread() override;
    ManualMainThread(const ManualMainThread&) = delete;
    ManualMainThread& operator=(const ManualMainThread&) = delete;

    bool isCurrent() const override;
    void post(std::function<void()> task) override;

    // Runs the tasks posted so far; from the main thread only.
    void runPending();
    // Pumps posted tasks until `done` holds or the time is up; returns `done()`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

private:
    std::thread::id thread_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

} // namespace tervalane::testing
