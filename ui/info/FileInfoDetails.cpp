/*
 * Turns a Get Info request into labelled text rows and works out where the panel first goes,
 * without touching a widget. details() prefers facts from the local file and falls back on the
 * server's entry; its dates pass through dateText() unless approximateDate() finds that only a
 * listing line supplied them. Nothing is kept between calls.
 */
#include "ui/info/FileInfoDetails.h"

#include "transport/MLSDTimestamp.h"

#include <QLocale>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>

namespace tervalane::FileInfoDetails {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

QString sizeText(const std::optional<std::int64_t>& size) {
    if (!size)
        return QStringLiteral("Unavailable");
    const QLocale locale;
    // In an English locale 1500 bytes read "1.50 kB (1,500 bytes)": SI units count in thousands.
    return QStringLiteral("%1 (%2 bytes)")
        .arg(locale.formattedDataSize(*size, 2, QLocale::DataSizeSIFormat),
             locale.toString(static_cast<qlonglong>(*size)));
}

} // namespace

QString dateText(Date date) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kLong, icu::Locale::getDefault()));
    if (!format)
        return {};
    icu::UnicodeString text;
    // ICU counts time in milliseconds since the epoch, hence the factor.
    format->format(date.unixSeconds() * 1000.0, text);
    std::string utf8;
    text.toUTF8String(utf8);
    return qt(utf8);
}

bool approximateDate(const FileRow& row) {
    if (!row.remoteEntry)
        return false;
    const RemoteEntry& entry = *row.remoteEntry;
    // A fact that is present but cannot be parsed does not count as exact; the listing date then
    // decides.
    if (entry.modified() && DirectoryListing::modificationDate(*entry.modified()))
        return false;
    return entry.legacyModifiedDate.has_value();
}

std::vector<Detail> details(const FileInfoRequest& request) {
    const FileRow& row = request.row;
    const RemoteEntry* entry = row.remoteEntry ? &*row.remoteEntry : nullptr;
    std::vector<Detail> rows;
    if (request.server)
        rows.push_back({QStringLiteral("Server"), qt(*request.server)});
    rows.push_back({QStringLiteral("Location"), qt(request.location)});
    rows.push_back({QStringLiteral("Size"), sizeText(row.size())});
    if (row.created)
        rows.push_back({QStringLiteral("Created"), dateText(*row.created)});
    QString modified = QStringLiteral("Unavailable");
    // An approximate date keeps the row's own text, since dateText() would add seconds and a time
    // zone the server never gave.
    if (row.modified())
        modified = approximateDate(row) ? qt(row.modifiedText()) : dateText(*row.modified());
    rows.push_back({QStringLiteral("Modified"), modified});
    if (const auto owner = row.localOwner ? row.localOwner
                           : entry        ? entry->listingOwner
                                          : std::nullopt)
        rows.push_back({QStringLiteral("Owner"), qt(*owner)});
    if (const auto group = row.localGroup ? row.localGroup
                           : entry        ? entry->listingGroup
                                          : std::nullopt)
        rows.push_back({QStringLiteral("Group"), qt(*group)});
    if (const auto mode = row.localMode ? row.localMode : entry ? entry->mode : std::nullopt) {
        char octal[8];
        // The mask drops the file type bits: 0100644 becomes "0644". At most four digits remain,
        // so the buffer is large enough.
        std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(*mode & 07777));
        rows.push_back(
            {QStringLiteral("Permissions"),
             QStringLiteral("%1 (%2)").arg(qt(row.permissionText()), QString::fromLatin1(octal))});
    }
    return rows;
}

QPoint placement(const QRect& owner, const std::optional<QRect>& screen, const QSize& panel) {
    const QRect bounds = screen.value_or(owner);
    // QRect::center() rounds towards the top left by a pixel; this is exact.
    const QPoint centred(owner.x() + (owner.width() - panel.width()) / 2,
                         owner.y() + (owner.height() - panel.height()) / 2);
    // Screen coordinates grow downwards: the right edge wins over the left,
    // the top edge over the bottom.
    const int x = std::min(std::max(centred.x(), bounds.left()),
                           bounds.left() + bounds.width() - panel.width());
    // With bounds from 0 to 800 and a panel 900 high, min gives -100 and max lifts it to 0, so the
    // top stays visible. Across, the order is reversed: bounds 300 wide and a panel of 360 give
    // -60.
    const int y = std::max(std::min(centred.y(), bounds.top() + bounds.height() - panel.height()),
                           bounds.top());
    return {x, y};
}

} // namespace tervalane::FileInfoDetails
