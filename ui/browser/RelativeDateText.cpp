/*
 * Puts the distance between two dates into words through ICU. The offset picks the largest unit
 * that fits, is cut to a whole number of that unit, and goes to a formatter shared by all calls.
 * Any ICU failure yields an empty string.
 */
#include "ui/browser/RelativeDateText.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <unicode/reldatefmt.h>

namespace tervalane {

namespace {

struct Step {
    double seconds;
    URelativeDateTimeUnit unit;
};

// Longest first; months and years by their average lengths.
constexpr std::array<Step, 7> steps{{{365.2425 * 86400, UDAT_REL_UNIT_YEAR},
                                     {30.436875 * 86400, UDAT_REL_UNIT_MONTH},
                                     {7 * 86400, UDAT_REL_UNIT_WEEK},
                                     {86400, UDAT_REL_UNIT_DAY},
                                     {3600, UDAT_REL_UNIT_HOUR},
                                     {60, UDAT_REL_UNIT_MINUTE},
                                     {1, UDAT_REL_UNIT_SECOND}}};

// Making a formatter loads locale data; cells are filled often, so one is
// kept until the default locale changes.
icu::RelativeDateTimeFormatter* formatterForDefaultLocale() {
    static std::string localeName;
    static std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
    const icu::Locale& locale = icu::Locale::getDefault();
    if (formatter && localeName == locale.getName())
        return formatter.get();
    UErrorCode status = U_ZERO_ERROR;
    auto made = std::make_unique<icu::RelativeDateTimeFormatter>(
        locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return nullptr;
    // Name and formatter are replaced together, and only after success. A failed attempt leaves
    // the old pair matched and is tried again on the next call.
    localeName = locale.getName();
    formatter = std::move(made);
    return formatter.get();
}

} // namespace

QString relativeDateText(Date date, Date now) {
    // Negative for a date in the past, which ICU words as such.
    const double offset = date.secondsSinceReferenceDate() - now.secondsSinceReferenceDate();
    // Offsets under one second match no step and stay with seconds, where they truncate to 0.
    Step chosen = steps.back();
    for (const Step& step : steps)
        if (std::fabs(offset) >= step.seconds) {
            chosen = step;
            break;
        }
    // Truncation rounds towards zero: 36 hours ago is -129600 s, so the unit is the day, and -1.5
    // becomes -1, "yesterday" in English.
    const double amount = std::trunc(offset / chosen.seconds);
    icu::RelativeDateTimeFormatter* formatter = formatterForDefaultLocale();
    if (!formatter)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    formatter->format(amount, chosen.unit, text, status);
    if (U_FAILURE(status))
        return {};
    // Both libraries use UTF-16, so the units are copied as they are; the length is passed because
    // the buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace tervalane
