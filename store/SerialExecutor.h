#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace tervalane {

// One thread that runs submitted work one item at a time, in order. run() may be
// called from any thread and blocks its caller until the work is done; called
// from work already running here it runs inline, so operations compose without
// deadlocking.
class SerialExecutor {
public:
    SerialExecutor();
    // Finishes the work already submitted, then stops the thread.
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    // The work's result, or its exception rethrown in the caller.
    template <class Work> std::invoke_result_t<Work&> run(Work&& work) {
        if (isCurrent())
            return work();
        std::packaged_task<std::invoke_result_t<Work&>()> task(std::ref(work));
        auto result = task.get_future();
        submit([&task] { task(); });
        return result.get();
    }

    // Work to run here once the executor has had nothing to do for `after`
    // since the work before ended: once per such pause, never before any
    // work. Set before work is submitted.
    void whenIdle(std::chrono::milliseconds after, std::function<void()> work);

private:
    void submit(std::function<void()> work);
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> pending_;
    bool stopping_ = false;
    std::chrono::milliseconds idleAfter_{0};
    std::function<void()> idleWork_;
    std::thread thread_;
};

} // namespace tervalane
