/*
 * Checks where the Get Info panel is placed and which labelled rows it shows, with plain values
 * and no widgets. The row tests build a server or local file row, pass it in a request to details
 * and read the result back by label; comparing the full label list pins the order of the rows too.
 * Tests that compare formatted text use a fixture that sets the locale first, while placement is
 * plain geometry and needs none.
 */
#include "ui/info/FileInfoDetails.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace tervalane {
namespace {

using FileInfoDetails::Detail;

// Sizes and dates are compared as English text, so the defaults of both Qt and ICU are set before
// a test body runs. They are process-wide and are not put back afterwards.
class InEnglish : public ::testing::Test {
protected:
    InEnglish() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
};

// The entry's fields are read before it is moved into the row, so the move has to stay last.
// modified is the row's own date, separate from the dates inside the entry.
FileRow serverRow(RemoteEntry entry, std::optional<Date> modified = std::nullopt) {
    FileRow row(entry.id(), entry.name(), entry.kind(), entry.size(), modified);
    row.remoteEntry = std::move(entry);
    return row;
}

QStringList labels(const std::vector<Detail>& rows) {
    QStringList shown;
    for (const Detail& row : rows)
        shown << row.label;
    return shown;
}

// The first row with the label wins. A missing row gives a marker text, so it cannot pass for a
// row with an empty value.
QString value(const std::vector<Detail>& rows, const QString& label) {
    for (const Detail& row : rows)
        if (row.label == label)
            return row.value;
    return QStringLiteral("<none>");
}

// Centring adds half the spare size to the owner's origin: 200 + (800 - 420) / 2 = 390 and 100 +
// (600 - 440) / 2 = 180. Near the right edge x would be 1190 and is pulled back to 1400 - 420 =
// 980; near the bottom y goes from 680 to 900 - 440 = 460.
TEST(FileInfoPlacement, CentredOnTheOwnerAndKeptInsideItsScreen) {
    const QSize panel(420, 440);
    const QRect screen(0, 0, 1400, 900);
    const struct {
        const char* name;
        QRect owner;
        std::optional<QRect> screen;
        QPoint origin;
    } cases[] = {
        {"centred", QRect(200, 100, 800, 600), screen, QPoint(390, 180)},
        {"near the right edge", QRect(1000, 100, 800, 600), screen, QPoint(980, 180)},
        {"near the bottom", QRect(100, 700, 400, 400), screen, QPoint(90, 460)},
        // Larger than the bounds: the top and right edges stay inside.
        {"oversized", QRect(0, 0, 300, 200), QRect(0, 0, 300, 200), QPoint(-120, 0)},
        {"no screen", QRect(100, 100, 1000, 800), std::nullopt, QPoint(390, 280)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileInfoDetails::placement(c.owner, c.screen, panel), c.origin) << c.name;
}

TEST_F(InEnglish, ServerRowsNameTheirServerAndShowSizeModeAndOwner) {
    // The stamp and the row's 1704164645 are the same moment, 03:04:05 UTC on 2 January 2024.
    RemoteEntry entry("notes.txt", EntryKind::file, 1'234'567, "20240102030405");
    // The leading 0100000 marks a regular file and is no permission, so 4755 is expected, with the
    // set-user-ID bit kept.
    entry.mode = 0104755;
    entry.listingOwner = "alice";
    entry.listingGroup = "staff";
    const FileInfoRequest request{.row = serverRow(entry, Date::fromUnixSeconds(1704164645)),
                                  .server = "files.example.com",
                                  .location = "/notes.txt"};
    const auto rows = FileInfoDetails::details(request);
    EXPECT_EQ(labels(rows), (QStringList{"Server", "Location", "Size", "Modified", "Owner", "Group",
                                         "Permissions"}));
    EXPECT_EQ(value(rows, "Server"), "files.example.com");
    EXPECT_EQ(value(rows, "Location"), "/notes.txt");
    EXPECT_EQ(value(rows, "Size"), "1.23 MB (1,234,567 bytes)");
    EXPECT_EQ(value(rows, "Owner"), "alice");
    EXPECT_TRUE(value(rows, "Permissions").endsWith(" (4755)"))
        << value(rows, "Permissions").toStdString();
    EXPECT_EQ(value(rows, "Permissions"),
              QString::fromStdString(request.row.permissionText()) + " (4755)");
    // An MLSD date is exact: formatted, no caption.
    EXPECT_FALSE(FileInfoDetails::approximateDate(request.row));
    EXPECT_EQ(value(rows, "Modified"), FileInfoDetails::dateText(*request.row.modified()));
    EXPECT_TRUE(value(rows, "Modified").contains("2024")) << value(rows, "Modified").toStdString();
}

TEST_F(InEnglish, AListLineDateIsApproximateAndShownAsTheBrowserShowsIt) {
    // With neither size nor mode, Size keeps its row and says so, while Permissions has no row at
    // all.
    RemoteEntry entry("old.log", EntryKind::file);
    entry.legacyModifiedDate = Date::fromUnixSeconds(1704164645);
    entry.legacyModifiedHasTime = true;
    const FileRow listed = serverRow(entry, entry.legacyModifiedDate);
    EXPECT_TRUE(FileInfoDetails::approximateDate(listed));
    const auto rows =
        FileInfoDetails::details({.row = listed, .server = "h", .location = "/old.log"});
    EXPECT_EQ(value(rows, "Modified"), QString::fromStdString(listed.modifiedText()));
    EXPECT_EQ(value(rows, "Size"), "Unavailable");
    EXPECT_FALSE(labels(rows).contains("Permissions"));

    // A malformed MLSD fact does not make the date exact.
    RemoteEntry malformed("odd.log", EntryKind::file, std::nullopt, "yesterday");
    malformed.legacyModifiedDate = entry.legacyModifiedDate;
    // No date is passed for the row here, so the answer has to come from the entry's dates.
    EXPECT_TRUE(FileInfoDetails::approximateDate(serverRow(malformed)));
}

TEST_F(InEnglish, LocalRowsHaveNoServerAndTheirOwnOwnerAndMode) {
    // No group is set, so no Group row is expected, whereas the missing date still gets its row.
    FileRow row("id", "photo.jpg", EntryKind::file, 0, std::nullopt);
    row.localURL = "/home/me/photo.jpg";
    row.localMode = 0640;
    row.localOwner = "me";
    const auto rows = FileInfoDetails::details(
        {.row = row, .server = std::nullopt, .location = "/home/me/photo.jpg"});
    EXPECT_EQ(labels(rows), (QStringList{"Location", "Size", "Modified", "Owner", "Permissions"}));
    EXPECT_EQ(value(rows, "Modified"), "Unavailable");
    EXPECT_EQ(value(rows, "Permissions"), "rw-r----- (0640)");
    EXPECT_FALSE(FileInfoDetails::approximateDate(row));
}

} // namespace
} // namespace tervalane
