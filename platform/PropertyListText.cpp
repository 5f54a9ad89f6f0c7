/*
 * Turns XML property-list scalars into text and back, and escapes character data for the writer.
 * Dates go through day counts: formatDate splits seconds since 2001 into days and a time of day
 * and converts the days with civilFromDays, and parseDate goes the other way with daysFromCivil.
 * Both rely on parseFraction, so the writer can test its digits with the same sum the reader will
 * form. The functions share no state; writers throw on what they cannot express, while parsers
 * return an empty optional.
 */
#include "platform/PropertyListText.h"

#include "platform/PropertyList.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tervalane::platform::propertylisttext {

namespace {

// Being noreturn, it lets fractionDigits end in a call to it without a return value.
[[noreturn]] void unwritable(const std::string& detail) {
    throw PropertyListError(PropertyListError::Case::unwritable, detail);
}

} // namespace

// XML 1.0 cannot carry NUL, most control characters or U+FFFE/U+FFFF, not
// even as character references. A carriage return is written as a reference,
// since a parser turns a literal one into a line feed.
void appendEscaped(std::string& out, std::string_view text) {
    // The whole text is decoded before anything is appended, so invalid UTF-8 leaves out
    // untouched. A forbidden character is found later, when the characters before it are already
    // in out.
    const std::optional<std::u32string> scalars = unicode::decodeUtf8(text);
    if (!scalars)
        unwritable("text is not valid UTF-8");
    for (const char32_t code : *scalars) {
        if ((code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0xFFFE ||
            code == 0xFFFF)
            unwritable("text holds a character XML cannot carry");
        switch (code) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        // XML forbids a literal "]]>" in character data, so escaping each ">" rules that sequence
        // out.
        case '>':
            out += "&gt;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            unicode::appendUtf8(out, code);
        }
    }
}

namespace {

// Days between 1970-01-01 and 2001-01-01, the property-list reference date.
constexpr std::int64_t referenceDay = 11323;

// Counts days from 1970-01-01. Years are taken to start in March, which puts the leap day last,
// and are grouped in 400-year eras of 146097 days. For 2001-01-01, y becomes 2000, era 5, yoe 0
// and doy 306, giving 730485 + 306 - 719468 = 11323.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil. For z = 11323 the shifted count is 730791, so era is 5 and doe
// 306; yoe is 0, mp 10 and d 1, and month 1 moves the year on from 2000 to 2001.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Expects decimal digits only, without the point: "75" gives 0.75. A fraction too small for a
// double leaves value at 0.
double parseFraction(std::string_view digits) {
    std::string text = "0." + std::string(digits);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The shortest fraction digits that make whole + fraction give `seconds`
// exactly, so that a date survives the text form bit for bit.
std::string fractionDigits(double seconds, double whole) {
    if (seconds == whole)
        return {};
    double fraction = seconds - whole;
    char buffer[128];
    // The first pass asks for the shortest form that reads back as fraction; the later ones try 1
    // to 60 fixed decimals.
    for (int precision = 0; precision <= 60; ++precision) {
        auto result = precision == 0 ? std::to_chars(buffer, buffer + sizeof buffer, fraction,
                                                     std::chars_format::fixed)
                                     : std::to_chars(buffer, buffer + sizeof buffer, fraction,
                                                     std::chars_format::fixed, precision);
        // A tiny fraction's shortest form can outgrow the buffer, which sets ec. Just below zero,
        // fraction can round up to 1: for -1e-20 whole is -1 and the text starts with "1", so no
        // pass succeeds and the date is refused.
        if (result.ec != std::errc() || std::strncmp(buffer, "0.", 2) != 0)
            continue;
        std::string_view digits(buffer + 2, result.ptr - buffer - 2);
        while (!digits.empty() && digits.back() == '0')
            digits.remove_suffix(1);
        // This is the sum parseDate computes, so digits are accepted only if they restore the very
        // same double.
        if (!digits.empty() && whole + parseFraction(digits) == seconds)
            return std::string(digits);
    }
    unwritable("date cannot be written exactly");
}

} // namespace

std::string formatDate(double seconds) {
    // A coarse bound that keeps the cast to int64_t below defined; the exact limit is the year
    // check further down.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 4e11)
        unwritable("date out of range");
    // Rounding down keeps the fraction positive before 2001 as well. For -0.25, whole is -1, days
    // is -1 and within is 86399, which gives 2000-12-31T23:59:59.75Z.
    double whole = std::floor(seconds);
    auto total = static_cast<std::int64_t>(whole);
    std::int64_t days = (total >= 0 ? total : total - 86399) / 86400;
    std::int64_t within = total - days * 86400;
    std::int64_t year;
    unsigned month, day;
    civilFromDays(days + referenceDay, year, month, day);
    if (year < 1 || year > 9999)
        unwritable("date out of range");
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(year), month,
                  day, static_cast<int>(within / 3600), static_cast<int>(within / 60 % 60),
                  static_cast<int>(within % 60));
    std::string digits = fractionDigits(seconds, whole);
    return std::string(text) + (digits.empty() ? "" : "." + digits) + "Z";
}

// "YYYY-MM-DDTHH:MM:SS[.fraction]Z", in UTC.
std::optional<double> parseDate(std::string_view text) {
    auto number = [&](std::size_t at, std::size_t length, int& out) {
        if (at + length > text.size())
            return false;
        auto result = std::from_chars(text.data() + at, text.data() + at + length, out);
        // from_chars would take a minus sign, so "-1" in a two-character field has to be caught by
        // the digit test.
        return result.ec == std::errc() && result.ptr == text.data() + at + length &&
               std::all_of(text.begin() + at, text.begin() + at + length,
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    int year, month, day, hour, minute, second;
    if (text.size() < 20 || !number(0, 4, year) || text[4] != '-' || !number(5, 2, month) ||
        text[7] != '-' || !number(8, 2, day) || text[10] != 'T' || !number(11, 2, hour) ||
        text[13] != ':' || !number(14, 2, minute) || text[16] != ':' || !number(17, 2, second) ||
        text.back() != 'Z')
        return std::nullopt;
    // What lies between the seconds and the final Z: empty, or a point with at least one digit.
    // The length check above keeps the subtraction from wrapping.
    std::string_view rest = text.substr(19, text.size() - 20);
    if (!rest.empty() && (rest[0] != '.' || rest.size() < 2 ||
                          rest.find_first_not_of("0123456789", 1) != std::string_view::npos))
        return std::nullopt;
    static constexpr unsigned monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month range is tested before it indexes monthDays. February allows 29 there, so the leap
    // test must refuse it in common years; second 60 is refused too.
    if (year < 1 || month < 1 || month > 12 || day < 1 ||
        static_cast<unsigned>(day) > monthDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::int64_t days = daysFromCivil(year, month, day) - referenceDay;
    double whole = static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second);
    return rest.empty() ? whole : whole + parseFraction(rest.substr(1));
}

std::string formatReal(double real) {
    if (std::isnan(real))
        return "nan";
    if (std::isinf(real))
        return real > 0 ? "+infinity" : "-infinity";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, real);
    return std::string(buffer, result.ptr);
}

std::string_view trimmed(std::string_view text) {
    // The result is a view into the caller's text and must not outlive it. " 42\n" gives "42", and
    // blank text an empty view.
    auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1);
}

std::optional<double> parseReal(std::string_view text) {
    std::string lower;
    for (char c : text)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    for (const char* name : {"inf", "+inf", "infinity", "+infinity"})
        if (lower == name)
            return std::numeric_limits<double>::infinity();
    if (lower == "-inf" || lower == "-infinity")
        return -std::numeric_limits<double>::infinity();
    // from_chars does not accept a leading plus sign, so it is dropped first.
    std::string_view digits = text;
    if (!digits.empty() && digits[0] == '+')
        digits.remove_prefix(1);
    double value = 0;
    auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                  std::chars_format::general);
    // Requiring the parse to reach the end refuses "1.5x". The finite test refuses spellings that
    // from_chars knows but the list above lacks, such as "-nan".
    if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // A lone "+", trailing characters and values outside 64 signed bits are refused; "0x10" fails
    // because parsing stops at the x.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace tervalane::platform::propertylisttext
