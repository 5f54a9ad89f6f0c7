#pragma once

#include "workspace/FileRow.h"

#include <QLocale>
#include <memory>
#include <optional>
#include <string>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace tervalane::testing {

// A server row as a listing makes one: its id from the name, its entry kept.
inline FileRow serverRow(const std::string& name, EntryKind kind = EntryKind::file,
                         std::optional<std::int64_t> size = std::nullopt,
                         std::optional<Date> modified = std::nullopt) {
    FileRow row(name + "#", name, kind, size, modified);
    row.remoteEntry = RemoteEntry(name, kind, size);
    return row;
}

// Pins the locale (ICU's and Qt's) and ICU's time zone for one scope, so row
// texts do not depend on the machine running the test.
class PinnedLocale {
public:
    PinnedLocale(const char* locale, const char* zone)
        : locale_(icu::Locale::getDefault()), zone_(icu::TimeZone::createDefault()),
          qtLocale_(QLocale()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
    }
    ~PinnedLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale_, status);
        icu::TimeZone::adoptDefault(zone_.release());
        QLocale::setDefault(qtLocale_);
    }
    PinnedLocale(const PinnedLocale&) = delete;
    PinnedLocale& operator=(const PinnedLocale&) = delete;

private:
    icu::Locale locale_;
    std::unique_ptr<icu::TimeZone> zone_;
    QLocale qtLocale_;
};

} // namespace tervalane::testing
