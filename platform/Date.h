#pragma once

#include "platform/JsonCoding.h"

#include <cmath>
#include <compare>

namespace tervalane {

// A point in time as the platform's date type holds it: seconds since
// 2001-01-01 00:00:00 UTC, fractional.
class Date {
public:
    // 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
    static constexpr double referenceDateUnixSeconds = 978307200.0;

    constexpr Date() = default;
    static constexpr Date fromSecondsSinceReferenceDate(double seconds) { return Date(seconds); }
    static constexpr Date fromUnixSeconds(double seconds) {
        return Date(seconds - referenceDateUnixSeconds);
    }
    static Date now();

    constexpr double secondsSinceReferenceDate() const { return seconds_; }
    constexpr double unixSeconds() const { return seconds_ + referenceDateUnixSeconds; }

    friend constexpr auto operator<=>(const Date&, const Date&) = default;

private:
    constexpr explicit Date(double seconds) : seconds_(seconds) {}
    double seconds_ = 0;
};

// In JSON a date is the number of seconds since the reference date; whole
// numbers are written without a fraction, as the platform's encoder does.
template <typename Json> void to_json(Json& json, const Date& date) {
    const double seconds = date.secondsSinceReferenceDate();
    if (seconds > -9.0e15 && seconds < 9.0e15 && std::trunc(seconds) == seconds)
        json = static_cast<std::int64_t>(seconds);
    else
        json = seconds;
}

namespace json {

template <typename Json>
std::optional<Date> optionalDate(const Json& object, std::string_view key) {
    const std::optional<double> seconds = optionalNumber(object, key);
    if (!seconds)
        return std::nullopt;
    return Date::fromSecondsSinceReferenceDate(*seconds);
}

} // namespace json

} // namespace tervalane
