#pragma once

#include <optional>
#include <string_view>

namespace tervalane::DirectoryListing {

// An MLSD "modify" value: 14 ASCII digits of UTC date and time, optionally a
// point and a decimal fraction of the second. Dates are proleptic Gregorian
// and a leap second (60) is accepted.
bool validTimestamp(std::string_view text);

// Seconds since 1970-01-01 00:00:00 UTC, absent for an invalid timestamp.
// A leap second lands on the first second of the following minute.
std::optional<double> modificationSeconds(std::string_view text);

// The resolution of the timestamp in seconds: 1 without a fraction, 10^-n
// for n fraction digits; absent when invalid or when that underflows to 0.
std::optional<double> modificationPrecision(std::string_view text);

} // namespace tervalane::DirectoryListing
