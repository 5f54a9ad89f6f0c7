/*
 * Keeps a simulated clock and a list of pending delays. schedule() stamps each delay with an
 * absolute due time, and advance() moves the clock, then posts what has fallen due to its
 * context's event loop.
 */
#include "testing/ManualTimerSource.h"

#include "platform/qt/EventLoop.h"

#include <algorithm>

namespace tervalane::testing {

void ManualTimerSource::schedule(std::chrono::milliseconds delay, QObject* context,
                                 std::function<void()> fire) {
    const double due =
        now_.secondsSinceReferenceDate() + std::chrono::duration<double>(delay).count();
    timers_.push_back({due, scheduled_++, context, std::move(fire)});
}

void ManualTimerSource::advance(std::chrono::milliseconds step) {
    now_ = Date::fromSecondsSinceReferenceDate(now_.secondsSinceReferenceDate() +
                                               std::chrono::duration<double>(step).count());
    // With delays of 30 ms and 10 ms pending, advance(30 ms) posts the 10 ms one first. Equal due
    // times keep the order they were scheduled in.
    std::ranges::stable_sort(timers_, [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    auto due = std::ranges::find_if(
        timers_, [&](const Timer& timer) { return timer.due > now_.secondsSinceReferenceDate(); });
    // A timer whose context has been destroyed is dropped without firing.
    for (auto timer = timers_.begin(); timer != due; ++timer)
        if (timer->context)
            postTo(timer->context.data(), std::move(timer->fire));
    timers_.erase(timers_.begin(), due);
}

} // namespace tervalane::testing
