/*
 * Turns byte counts and a rate into the time-left text, rejecting unusable input first so that the
 * division has a positive divisor.
 */
#include "transfer/core/RemainingTime.h"

#include "platform/DurationText.h"

#include <algorithm>
#include <cmath>

namespace tervalane {

namespace {

constexpr double longestSeconds = 315'360'000; // ten years of 365 days

} // namespace

std::string remainingTimeText(bool running, std::optional<std::int64_t> total,
                              std::int64_t received, std::int64_t bytesPerSecond) {
    if (!running || !total || *total < received || bytesPerSecond < 1)
        return "—";
    const double remaining = (static_cast<double>(*total) - static_cast<double>(received)) /
                             static_cast<double>(bytesPerSecond);
    if (remaining <= 0)
        return "Finishing";
    // For example, 10 bytes left at 4 per second are 2.5 seconds and become 3; the upper bound
    // keeps the integer conversion in range.
    const double seconds = std::clamp(std::ceil(remaining), 1.0, longestSeconds);
    return platform::abbreviatedDuration(static_cast<std::int64_t>(seconds));
}

} // namespace tervalane
