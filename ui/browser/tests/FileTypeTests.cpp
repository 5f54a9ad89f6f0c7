/*
 * Checks two pieces of text shown for a file row: the MIME type name picked from its kind and
 * extension, and the wording of a date relative to a given moment. Both tests are plain tables,
 * with the locale pinned for the dates so that the expected English does not depend on the
 * machine.
 */
#include "testing/QtApplication.h"
#include "ui/browser/FileTypeIcons.h"
#include "ui/browser/RelativeDateText.h"
#include "workspace/tests/FileRowTesting.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

using testing::serverRow;

// The kind comes first: a directory called "photos.txt" is still a directory, and the name counts
// only for files. A leading or a trailing dot gives no extension, so ".profile" and "trailing."
// get the generic binary type.
TEST(FileTypeIcons, TypesComeFromTheKindAndTheLastExtension) {
    testing::qtApplication<QCoreApplication>();
    FileTypeIcons icons;
    const struct {
        FileRow row;
        const char* type;
    } cases[] = {
        {serverRow("photos.txt", EntryKind::directory), "inode/directory"},
        {serverRow("notes.txt", EntryKind::symbolicLink), "inode/symlink"},
        {serverRow("notes.txt", EntryKind::unknown), FileTypeIcons::genericItem},
        {serverRow("notes.txt"), "text/plain"},
        {serverRow("NOTES.TXT"), "text/plain"},
        {serverRow("Makefile"), "application/octet-stream"},
        {serverRow(".profile"), "application/octet-stream"},
        {serverRow("trailing."), "application/octet-stream"},
        {serverRow("data.no-such-extension"), "application/octet-stream"},
        // The last extension alone, not the whole "tar.gz" pattern.
        {serverRow("backup.tar.gz"), "application/gzip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(icons.typeName(c.row).toStdString(), c.type) << c.row.name();
}

TEST(RelativeDateText, NamedFormsAndLongUnits) {
    testing::PinnedLocale locale("en_US", "UTC");
    // Passed in as the present, so the results do not depend on when the test runs.
    const Date now = Date::fromUnixSeconds(1'800'000'000);
    // Offsets are in seconds, negative for the past. Units are cut down, not rounded up: 2 hours
    // and 59 seconds ago reads as "2 hours ago", and 400 days as "last year".
    const struct {
        double offset;
        const char* text;
    } cases[] = {
        {0, "now"},
        {-30, "30 seconds ago"},
        {-3600, "1 hour ago"},
        {-2 * 3600 - 59, "2 hours ago"},
        {-86400, "yesterday"},
        {-3 * 86400, "3 days ago"},
        {-7 * 86400, "last week"},
        {-400 * 86400, "last year"},
        {86400, "tomorrow"},
        {5 * 60, "in 5 minutes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relativeDateText(Date::fromUnixSeconds(now.unixSeconds() + c.offset), now)
                      .toStdString(),
                  c.text)
            << c.offset;
}

} // namespace
} // namespace tervalane
