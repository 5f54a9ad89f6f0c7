#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tervalane {

// The time-left text of a transfer row: "—" unless it runs with a known total
// not below what it received and a rate of at least 1 byte per second;
// "Finishing" when nothing is left; otherwise the seconds left, rounded up and
// kept within 1 second and ten 365-day years, as an abbreviated duration.
std::string remainingTimeText(bool running, std::optional<std::int64_t> total,
                              std::int64_t received, std::int64_t bytesPerSecond);

} // namespace tervalane
