#include "kit/StoredDate.h"

#include "platform/Unicode.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <regex>
#include <string>

namespace halvex {

namespace {

// Seconds from 1904-01-01 to 1970-01-01, both read in the same zone.
constexpr double secondsFrom1904To1970 = 2'082'844'800;

std::optional<tervalane::Date> fromNumber(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return tervalane::Date::fromUnixSeconds(value - secondsFrom1904To1970 -
                                            static_cast<double>(local.tm_gmtoff));
}

std::optional<double> wholeNumber(const std::string& text) {
    std::size_t used = 0;
    // stod would skip leading white space.
    if (text.empty() || tervalane::unicode::isWhiteSpace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    try {
        const double value = std::stod(text, &used);
        if (used == text.size() && std::isfinite(value))
            return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string formatted(const std::tm& fields) {
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return text;
}

} // namespace

std::optional<tervalane::Date> StoredDate::parse(std::string_view raw) {
    static const std::regex form(R"(^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})?$)");
    const std::string text(tervalane::unicode::trimmed(raw));
    if (!std::regex_match(text, form))
        return std::nullopt;
    std::string wall = text.substr(0, 19);
    wall[10] = ' ';
    std::tm fields{};
    fields.tm_year = std::stoi(wall.substr(0, 4)) - 1900;
    fields.tm_mon = std::stoi(wall.substr(5, 2)) - 1;
    fields.tm_mday = std::stoi(wall.substr(8, 2));
    fields.tm_hour = std::stoi(wall.substr(11, 2));
    fields.tm_min = std::stoi(wall.substr(14, 2));
    fields.tm_sec = std::stoi(wall.substr(17, 2));

    std::tm again{};
    std::time_t seconds = 0;
    if (text.size() == 19) {
        std::tm local = fields;
        local.tm_isdst = -1;
        seconds = std::mktime(&local);
        localtime_r(&seconds, &again);
    } else {
        long offset = 0;
        if (text.size() == 25) {
            const int hours = std::stoi(text.substr(20, 2));
            const int minutes = std::stoi(text.substr(23, 2));
            if (hours > 14 || minutes > 59 || (hours == 14 && minutes != 0))
                return std::nullopt;
            offset = (hours * 3600L + minutes * 60L) * (text[19] == '-' ? -1 : 1);
        }
        std::tm utc = fields;
        seconds = timegm(&utc) - offset;
        const std::time_t shifted = seconds + offset;
        gmtime_r(&shifted, &again);
    }
    // Formatting the time again must give back what was written.
    if (formatted(again) != wall)
        return std::nullopt;
    return tervalane::Date::fromUnixSeconds(static_cast<double>(seconds));
}

std::optional<tervalane::Date>
StoredDate::legacyDate(const std::optional<HalvexPreferenceValue>& value) {
    if (!value)
        return std::nullopt;
    if (const auto* date = value->date()) {
        if (!std::isfinite(date->secondsSinceReferenceDate))
            return std::nullopt;
        return tervalane::Date::fromSecondsSinceReferenceDate(date->secondsSinceReferenceDate);
    }
    if (const auto* integer = value->integer())
        return fromNumber(static_cast<double>(*integer));
    if (const auto* real = value->real())
        return fromNumber(*real);
    if (const auto* text = value->text()) {
        if (auto date = parse(*text))
            return date;
        if (auto number = wholeNumber(*text))
            return fromNumber(*number);
    }
    return std::nullopt;
}

} // namespace halvex
