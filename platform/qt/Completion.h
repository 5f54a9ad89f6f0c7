#pragma once

#include "platform/qt/EventLoop.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <cassert>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tervalane {

// The completion of one task started with startTask: any number of coroutines
// on the task's thread may co_await it, before or after it finished, and each
// gets a copy of the result. A waiter is resumed in a later turn of the event
// loop, never inside the code that finished the task. Copies share one state.
namespace detail {

// The first suspension of a started task, whose frame nobody else holds: the
// posted resumption owns the frame and frees it when it is dropped unrun.
struct StartTurn {
    QObject* context;

    struct Resumption {
        std::coroutine_handle<> frame;
        explicit Resumption(std::coroutine_handle<> frame) : frame(frame) {}
        Resumption(Resumption&& other) noexcept : frame(std::exchange(other.frame, {})) {}
        Resumption& operator=(Resumption&&) = delete;
        ~Resumption() {
            if (frame)
                frame.destroy();
        }
        void operator()() { std::exchange(frame, {}).resume(); }
    };

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> frame) const { postTo(context, Resumption(frame)); }
    void await_resume() const noexcept {}
};

} // namespace detail

template <class T> class Completion {
public:
    bool finished() const { return state_->result.has_value(); }
    const T& result() const {
        assert(finished());
        return *state_->result;
    }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->result.has_value(); }
            void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
            T await_resume() const { return *state->result; }
        };
        return Awaiter{state_};
    }

private:
    struct State {
        QPointer<QObject> context;
        std::optional<T> result;
        std::vector<std::coroutine_handle<>> waiters;
    };

    explicit Completion(QObject* context) : state_(std::make_shared<State>()) {
        state_->context = context;
    }

    void finish(T result) const {
        state_->result.emplace(std::move(result));
        auto waiters = std::exchange(state_->waiters, {});
        if (!state_->context)
            return;
        for (auto waiter : waiters)
            postTo(state_->context.data(), [waiter] { waiter.resume(); });
    }

    template <class U, class Body> friend Completion<U> startTask(QObject* context, Body body);

    std::shared_ptr<State> state_;
};

// Starts body, a callable returning a QCoro::Task<T> that does not throw, on
// context's thread in a later turn of its event loop (never inline), and
// returns its completion at once. Dropped with context: a task whose context
// is gone does not run, or is not resumed.
template <class T, class Body> Completion<T> startTask(QObject* context, Body body) {
    TERVALANE_ASSERT_MAIN_THREAD();
    Completion<T> completion(context);
    // Parameters, not captures: they live in the coroutine's own frame.
    [](QObject* context, Body body, Completion<T> completion) -> QCoro::Task<> {
        co_await detail::StartTurn{context};
        completion.finish(co_await body());
    }(context, std::move(body), completion);
    return completion;
}

} // namespace tervalane
