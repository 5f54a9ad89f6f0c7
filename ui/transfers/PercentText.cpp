/*
 * Formats a fraction with ICU in the default locale, keeping one formatter between calls, and
 * falls back to plain digits and a percent sign when ICU cannot make one.
 */
#include "ui/transfers/PercentText.h"

#include <memory>
#include <string>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

namespace tervalane {

namespace {

// Making a formatter loads locale data; one is kept until the default
// locale changes.
icu::NumberFormat* formatterForDefaultLocale() {
    static std::string localeName;
    static std::unique_ptr<icu::NumberFormat> formatter;
    const icu::Locale& locale = icu::Locale::getDefault();
    if (formatter && localeName == locale.getName())
        return formatter.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> made(
        icu::NumberFormat::createPercentInstance(locale, status));
    if (U_FAILURE(status) || !made)
        return nullptr;
    // Rounds to whole percents: 0.256 reads as 26% in English.
    made->setMaximumFractionDigits(0);
    formatter = std::move(made);
    localeName = locale.getName();
    return formatter.get();
}

} // namespace

QString percentText(double fraction) {
    icu::NumberFormat* formatter = formatterForDefaultLocale();
    if (!formatter)
        return QString::number(qRound64(fraction * 100)) + QLatin1Char('%');
    icu::UnicodeString text;
    formatter->format(fraction, text);
    // Both sides hold UTF-16, so the units are copied as they are. The length is passed because
    // the buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace tervalane
