/*
 * Switches the process-wide default locales of Qt and ICU to US English while an object lives,
 * then restores those found at construction. The two libraries keep separate defaults, so both are
 * set. Nested objects must end in reverse order.
 */
#pragma once

#include <QLocale>
#include <unicode/locid.h>

namespace tervalane::testing {

// English numbers and units for the texts under test, restored afterwards.
class EnglishLocale {
public:
    EnglishLocale() : previous_(QLocale()), previousIcu_(icu::Locale::getDefault()) {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    ~EnglishLocale() {
        QLocale::setDefault(previous_);
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previousIcu_, status);
    }
    // A copy would restore the locales a second time.
    EnglishLocale(const EnglishLocale&) = delete;
    EnglishLocale& operator=(const EnglishLocale&) = delete;

private:
    QLocale previous_;
    icu::Locale previousIcu_;
};

} // namespace tervalane::testing
