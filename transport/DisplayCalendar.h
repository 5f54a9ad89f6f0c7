#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unordered_map>

namespace tervalane::DirectoryListing {

// Wall-clock dates of LIST lines, read in the user's time zone on the
// proleptic Gregorian calendar. Not thread-safe: one per parse.
class DisplayCalendar {
public:
    explicit DisplayCalendar(const icu::TimeZone& zone);

    // Seconds since 1970 of that local time, or absent when the fields are out
    // of range or name a time the zone does not have: a day the month lacks,
    // or a wall time skipped by a daylight-saving change.
    std::optional<double> displayDate(int year, int month, int day, int hour, int minute);

    // The calendar year of a moment, in this zone.
    int yearOf(double unixSeconds);

private:
    std::optional<double> computedDate(int year, int month, int day, int hour, int minute);

    std::unique_ptr<icu::GregorianCalendar> calendar_;
    // The answers so far, by their fields: the lines of one listing mostly
    // share a few dates, and the calendar's work is most of a line's cost.
    std::unordered_map<std::uint64_t, std::optional<double>> dates_;
};

} // namespace tervalane::DirectoryListing
