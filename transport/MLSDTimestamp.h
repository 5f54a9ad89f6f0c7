#pragma once

#include "platform/Date.h"

#include <optional>
#include <string_view>

namespace tervalane::DirectoryListing {

// An MLSD "modify" value: 14 ASCII digits of UTC date and time, optionally a
// point and a decimal fraction of the second. Dates are proleptic Gregorian
// and a leap second (60) is accepted.
bool validTimestamp(std::string_view text);

// The moment of the timestamp, absent when it is invalid. A leap second lands
// on the first second of the following minute.
std::optional<Date> modificationDate(std::string_view text);

// The resolution of the timestamp in seconds: 1 without a fraction, 10^-n
// for n fraction digits; absent when invalid or when that underflows to 0.
std::optional<double> modificationPrecision(std::string_view text);

} // namespace tervalane::DirectoryListing
