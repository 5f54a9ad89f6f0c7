#include "transport/MLSDTimestamp.h"
#include "workspace/FileRow.h"

#include <memory>
#include <stdexcept>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

// Modification dates as the table and the inspector show them, through ICU's
// date styles in the user's locale and time zone (the zone LIST dates were
// read in).

namespace tervalane {

namespace {

constexpr const char* unknownValue = "—";
constexpr const char* approximateMarker = "≈ ";

enum class Style { numeric, abbreviated };

// One formatter per thread, style and shape, remade when the default locale
// or zone changed: making one loads locale data, and every painted cell asks.
class Formatters {
public:
    const icu::DateFormat& get(Style style, bool withTime) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
        icu::UnicodeString zoneID;
        zone->getID(zoneID);
        const std::string locale = icu::Locale::getDefault().getName();
        if (locale != locale_ || zoneID != zoneID_) {
            for (auto& made : made_)
                made.reset();
            locale_ = locale;
            zoneID_ = zoneID;
        }
        std::unique_ptr<icu::DateFormat>& slot =
            made_[(style == Style::abbreviated ? 2 : 0) + (withTime ? 1 : 0)];
        if (!slot) {
            const icu::DateFormat::EStyle dateStyle =
                style == Style::numeric ? icu::DateFormat::kShort : icu::DateFormat::kMedium;
            slot.reset(withTime ? icu::DateFormat::createDateTimeInstance(
                                      dateStyle, icu::DateFormat::kShort, icu::Locale::getDefault())
                                : icu::DateFormat::createDateInstance(dateStyle,
                                                                      icu::Locale::getDefault()));
            if (!slot)
                throw std::runtime_error("ICU has no date format for the locale");
            slot->adoptTimeZone(zone.release());
        }
        return *slot;
    }

private:
    std::string locale_;
    icu::UnicodeString zoneID_;
    std::unique_ptr<icu::DateFormat> made_[4];
};

std::string formatted(const Date& date, Style style, bool withTime) {
    thread_local Formatters formatters;
    icu::UnicodeString text;
    // ICU counts milliseconds since 1970.
    formatters.get(style, withTime).format(date.unixSeconds() * 1000.0, text);
    std::string bytes;
    text.toUTF8String(bytes);
    return bytes;
}

std::string modifiedIn(const FileRow& row, Style style) {
    if (!row.modified())
        return unknownValue;
    const std::optional<RemoteEntry>& entry = row.remoteEntry;
    const bool exactTimestamp =
        entry && entry->modified() && DirectoryListing::modificationDate(*entry->modified());
    if (!exactTimestamp && entry && entry->legacyModifiedDate)
        return approximateMarker +
               formatted(*row.modified(), style, entry->legacyModifiedHasTime.value_or(false));
    return formatted(*row.modified(), style, true);
}

} // namespace

std::string FileRow::modifiedColumnText() const {
    return modifiedIn(*this, Style::numeric);
}

std::string FileRow::modifiedText() const {
    return modifiedIn(*this, Style::abbreviated);
}

std::string FileRow::createdText() const {
    return created ? formatted(*created, Style::abbreviated, true) : unknownValue;
}

} // namespace tervalane
