#pragma once

#include "platform/Date.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <functional>

namespace tervalane {

// Where main-thread code takes the time and its delays from (a filter's pause,
// a sampling period, a retry back-off), so that a test can move time by hand
// instead of sleeping. Models get one at creation; system() is the real one.
class TimerSource {
public:
    virtual ~TimerSource() = default;

    static TimerSource& system();

    virtual Date now() const = 0;
    // Runs fire on the main thread once delay has passed, from the event
    // loop; dropped when context is gone by then.
    virtual void schedule(std::chrono::milliseconds delay, QObject* context,
                          std::function<void()> fire) = 0;

    // co_await timers.after(context, delay): goes on once delay has passed;
    // never resumed when context is gone by then.
    auto after(QObject* context, std::chrono::milliseconds delay) {
        struct Awaiter {
            TimerSource* source;
            QPointer<QObject> context;
            std::chrono::milliseconds delay;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> coroutine) {
                if (context)
                    source->schedule(delay, context.data(), [coroutine] { coroutine.resume(); });
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this, context, delay};
    }
};

inline TimerSource& TimerSource::system() {
    class SystemTimers final : public TimerSource {
    public:
        Date now() const override { return Date::now(); }
        void schedule(std::chrono::milliseconds delay, QObject* context,
                      std::function<void()> fire) override {
            QTimer::singleShot(delay, context, std::move(fire));
        }
    };
    static SystemTimers timers;
    return timers;
}

} // namespace tervalane
