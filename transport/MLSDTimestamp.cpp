/*
 * Checks MLSD times and converts them to a date and a resolution. Both conversions call
 * validTimestamp first, and number and daysInMonth depend on that order, since neither checks its
 * input. The text is read by fixed offsets: year at 0, month at 4, day at 6, then hour, minute and
 * second at 8, 10 and 12.
 */
#include "transport/MLSDTimestamp.h"

#include <chrono>
#include <cmath>

namespace tervalane::DirectoryListing {

namespace {

constexpr std::size_t digitsLength = 14;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The caller has made sure that the bytes are digits.
int number(std::string_view text, std::size_t offset, std::size_t count) {
    int value = 0;
    for (std::size_t i = offset; i < offset + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

bool leapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The month must be 1 to 12, as it indexes the table. February has 29 days in 2000 and 2024 but 28
// in 1900.
int daysInMonth(int year, int month) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : lengths[month - 1];
}

} // namespace

bool validTimestamp(std::string_view text) {
    if (text.size() < digitsLength)
        return false;
    for (std::size_t i = 0; i < digitsLength; ++i)
        if (!isDigit(text[i]))
            return false;
    if (text.size() > digitsLength) {
        // A point with no digit after it is refused.
        if (text[digitsLength] != '.' || text.size() == digitsLength + 1)
            return false;
        for (std::size_t i = digitsLength + 1; i < text.size(); ++i)
            if (!isDigit(text[i]))
                return false;
    }
    const int year = number(text, 0, 4), month = number(text, 4, 2), day = number(text, 6, 2);
    const int hour = number(text, 8, 2), minute = number(text, 10, 2), second = number(text, 12, 2);
    // The month is checked here, before daysInMonth uses it below. Year 0000 is refused as well.
    if (year < 1 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 60)
        return false;
    return day >= 1 && day <= daysInMonth(year, month);
}

std::optional<Date> modificationDate(std::string_view text) {
    if (!validTimestamp(text))
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day calendarDay{year{number(text, 0, 4)}, month{unsigned(number(text, 4, 2))},
                                     day{unsigned(number(text, 6, 2))}};
    // Plain addition carries a second of 60 into the next minute, so 23:59:60 becomes midnight of
    // the following day.
    const auto whole = sys_days{calendarDay} + hours{number(text, 8, 2)} +
                       minutes{number(text, 10, 2)} + seconds{number(text, 12, 2)};
    // 0.d1d2d3… built from the last digit to the first keeps every digit's weight exact.
    double fraction = 0;
    // For ".25" the loop gives 5 / 10 = 0.5, then (0.5 + 2) / 10 = 0.25. Without a fraction it
    // does not run and the value stays 0.
    for (std::size_t i = text.size(); i > digitsLength + 1; --i)
        fraction = (fraction + (text[i - 1] - '0')) / 10;
    const Date date = Date::fromUnixSeconds(double(whole.time_since_epoch().count()));
    return Date::fromSecondsSinceReferenceDate(date.secondsSinceReferenceDate() + fraction);
}

std::optional<double> modificationPrecision(std::string_view text) {
    if (!validTimestamp(text))
        return std::nullopt;
    // The extra 1 is the point: 18 characters leave 18 - 14 - 1 = 3 fraction digits, a precision
    // of 0.001.
    const std::size_t fractionDigits =
        text.size() > digitsLength ? text.size() - digitsLength - 1 : 0;
    const double precision = std::pow(10.0, -double(fractionDigits));
    if (!(precision > 0))
        return std::nullopt;
    return precision;
}

} // namespace tervalane::DirectoryListing
