/*
 * Splits a number of seconds into days, hours, minutes and seconds, keeps the largest units that
 * are not zero, and has ICU word them for the locale. The ICU formatter is cached per thread, so
 * no lock is needed. An ICU failure at any step becomes a std::runtime_error.
 */
#include "platform/DurationText.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <vector>

namespace tervalane::platform {

namespace {

constexpr int shownUnits = 2;

// ICU warnings, such as a fallback to other locale data, are not failures and pass.
void check(UErrorCode status) {
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU duration format: ") + u_errorName(status));
}

// One formatter per thread and locale: making one loads locale data, and a
// transfer list asks for a text per row on every redraw.
const icu::MeasureFormat& formatter(std::string_view locale) {
    thread_local std::string cachedLocale;
    thread_local std::unique_ptr<icu::MeasureFormat> cached;
    // cachedLocale starts out empty, which is also the name for the default locale, so the null
    // test is needed for the first call.
    if (!cached || cachedLocale != locale) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale chosen =
            locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
        // Checked before it replaces the cached one, so a failure leaves the old formatter and its
        // locale name matching.
        auto made = std::make_unique<icu::MeasureFormat>(chosen, UMEASFMT_WIDTH_SHORT, status);
        check(status);
        cached = std::move(made);
        cachedLocale = locale;
    }
    return *cached;
}

} // namespace

std::string abbreviatedDuration(std::int64_t seconds, std::string_view locale) {
    if (seconds < 0)
        seconds = 0;
    const std::array<std::int64_t, 4> sizes{86400, 3600, 60, 1};
    const std::array<icu::MeasureUnit, 4> units{
        icu::MeasureUnit::getDay(), icu::MeasureUnit::getHour(), icu::MeasureUnit::getMinute(),
        icu::MeasureUnit::getSecond()};
    std::vector<icu::Measure> measures;
    measures.reserve(shownUnits);
    UErrorCode status = U_ZERO_ERROR;
    std::int64_t left = seconds;
    // For 7505 the day count is 0 and skipped, then 2 hours leave 305 and 5 minutes leave 5; the
    // loop stops there and the 5 seconds are dropped, not rounded. Skipped zeros do not count, so
    // 3605 gives 1 hour and 5 seconds.
    for (std::size_t index = 0; index < sizes.size() && measures.size() < shownUnits; ++index) {
        const std::int64_t amount = left / sizes[index];
        left %= sizes[index];
        if (amount == 0)
            continue;
        // The Measure takes ownership of the unit it is given, hence the clone.
        measures.emplace_back(icu::Formattable(amount), units[index].clone(), status);
        check(status);
    }
    if (measures.empty()) {
        measures.emplace_back(icu::Formattable(std::int64_t{0}), units.back().clone(), status);
        check(status);
    }

    icu::UnicodeString text;
    icu::FieldPosition position;
    formatter(locale).formatMeasures(measures.data(), static_cast<std::int32_t>(measures.size()),
                                     text, position, status);
    check(status);
    std::string bytes;
    text.toUTF8String(bytes);
    return bytes;
}

} // namespace tervalane::platform
