#pragma once

#include <cstdint>
#include <optional>

namespace tervalane {

// The smoothed rate, time left and fraction done of a running upload, from
// position samples the caller takes with its own monotonic clock (seconds),
// so the estimate is deterministic. The rate is an exponential moving
// average with a 1.5-second time constant weighted by the sample spacing; it
// drops to 0 after 2 seconds without forward movement.
class UploadProgress {
public:
    // A negative position counts as 0, one past total as total.
    UploadProgress(std::int64_t bytes, std::int64_t total, double time);

    // Samples at or before the previous time are ignored; a position below
    // the current one restarts the estimate.
    void sample(std::int64_t position, double time);

    std::int64_t bytes() const { return bytes_; }
    std::int64_t total() const { return total_; }
    // 0 while unknown or stalled.
    double bytesPerSecond() const { return bytesPerSecond_; }
    std::optional<double> secondsRemaining() const;
    double fraction() const;

private:
    std::int64_t bytes_;
    std::int64_t total_;
    double bytesPerSecond_ = 0;
    double previousTime_;
    double lastMovement_;
};

} // namespace tervalane
