#pragma once

#include "platform/qt/TimerSource.h"

#include <QPointer>
#include <cstdint>
#include <vector>

namespace tervalane::testing {

// Time that moves only when the test says so. A delay that falls due while
// advance() moves time is posted to the event loop, as a real timer would
// fire from it; MainThreadDriver::drain() then runs it.
class ManualTimerSource final : public TimerSource {
public:
    explicit ManualTimerSource(Date start = Date::fromSecondsSinceReferenceDate(800'000'000))
        : now_(start) {}

    Date now() const override { return now_; }
    void schedule(std::chrono::milliseconds delay, QObject* context,
                  std::function<void()> fire) override;

    // Moves time on by step, posting every delay due by then in the order due.
    void advance(std::chrono::milliseconds step);
    // Delays scheduled and not yet due.
    std::size_t waiting() const { return timers_.size(); }

private:
    struct Timer {
        double due;
        std::uint64_t sequence;
        QPointer<QObject> context;
        std::function<void()> fire;
    };

    Date now_;
    std::uint64_t scheduled_ = 0;
    std::vector<Timer> timers_;
};

} // namespace tervalane::testing
