#pragma once

#include <memory>
#include <optional>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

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
    std::unique_ptr<icu::GregorianCalendar> calendar_;
};

} // namespace tervalane::DirectoryListing
