#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tervalane::testing {

// Drives the test's main-thread event loop by hand, so a test decides when
// posted work runs. Creates the process's QCoreApplication on first use; the
// test body is that application's main thread.
class MainThreadDriver {
public:
    MainThreadDriver();

    // Runs every event already posted, and what those post, until none is
    // left. Does not wait for worker threads.
    void drain();
    // Runs the event loop, waiting for events from worker threads, until done
    // holds; false when it still does not after limit (a hung test fails
    // instead of blocking the run).
    [[nodiscard]] bool runUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Runs the loop until task ends; its result, or its error thrown here.
    template <class T> T finish(QCoro::Task<T> task) {
        auto outcome = std::make_shared<Finished<T>>();
        // The waiter owns its state, so it stays sound if the loop gives up.
        [](QCoro::Task<T> task, std::shared_ptr<Finished<T>> outcome) -> QCoro::Task<> {
            try {
                if constexpr (std::is_void_v<T>)
                    co_await std::move(task);
                else
                    outcome->value.emplace(co_await std::move(task));
            } catch (...) {
                outcome->error = std::current_exception();
            }
            outcome->done = true;
        }(std::move(task), outcome);
        if (!runUntil([&] { return outcome->done; }))
            throw std::runtime_error("the task did not finish");
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*outcome->value);
    }

private:
    template <class T> struct Finished {
        bool done = false;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    };
};

} // namespace tervalane::testing
