/*
 * Checks how file rows are ordered, compared for equality and turned into display texts and sort
 * keys. Most tests are tables: a case builds its rows by hand or parses a short listing, and one
 * loop at the end runs the cases and names a failing one through its trace. Sorted rows are
 * compared by their ids, as two rows may share a name. Texts follow the default locale and time
 * zone, so a PinnedLocale has to exist before such rows are parsed or their texts are asked for.
 */
#include "transport/DirectoryListing.h"
#include "workspace/tests/FileRowTesting.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <unicode/timezone.h>

namespace tervalane {
namespace {

using testing::PinnedLocale;
using testing::serverRow;
using Key = FileRowComparator::Key;
using Order = FileRowComparator::Order;
using Comparison = FileRowComparator::Comparison;

constexpr Date january2 = Date::fromUnixSeconds(1767362640); // 2026-01-02 14:04 UTC
// The earlier of the two moments despite its later month: it lies in 2025, so ascending by date
// puts it before january2.
constexpr Date july15 = Date::fromUnixSeconds(1752622200);   // 2025-07-15 23:30 UTC

std::vector<std::string> idsOf(const std::vector<FileRow>& rows) {
    std::vector<std::string> ids;
    for (const FileRow& row : rows)
        ids.push_back(row.id());
    return ids;
}

// Gives a row another id, since serverRow derives its own from the name and so cannot make two
// rows of one name that differ. It carries over the constructor's values and the server entry;
// local fields such as localMode and created are left behind, so it suits server rows.
FileRow withId(FileRow row, std::string id) {
    FileRow made(std::move(id), row.name(), row.kind(), row.size(), row.modified());
    made.remoteEntry = row.remoteEntry;
    return made;
}

// The direction turns round the known values. Rows without a size or date stay last, and ties fall
// to the name's bytes and then to the id, ascending both ways.
TEST(FileRowOrder, UnknownValuesLastFoldersFirstAndByteTiesInEitherDirection) {
    const FileRow folder = serverRow("docs", EntryKind::directory);
    const FileRow big = serverRow("big", EntryKind::file, 900, july15);
    const FileRow small = serverRow("small", EntryKind::file, 5, january2);
    const FileRow empty = serverRow("empty", EntryKind::file, 0);
    const FileRow unsized = serverRow("listed-by-name");
    const FileRow link = serverRow("link", EntryKind::symbolicLink, 12);
    struct Case {
        const char* what;
        std::vector<FileRow> rows;
        FileRowComparator comparator;
        bool foldersFirst;
        std::vector<std::string> expected;
    };
    // By size descending, 900, 5 and 0 come first, then docs and listed-by-name, which have no
    // size and keep the name order they had ascending. By name in reverse, B precedes both forms
    // of a, but A (0x41) still precedes a (0x61), since the comparator finds those two the same
    // and the byte order is not reversed.
    const Case cases[] = {
        {"size ascending, folders among files",
         {folder, big, unsized, small, empty},
         {Key::sizeSortKey, Order::forward},
         false,
         {"empty#", "small#", "big#", "docs#", "listed-by-name#"}},
        {"size descending keeps unknown sizes last",
         {folder, big, unsized, small, empty},
         {Key::sizeSortKey, Order::reverse},
         false,
         {"big#", "small#", "empty#", "docs#", "listed-by-name#"}},
        {"size descending with folders first; a link to a folder is no folder",
         {link, big, folder, small},
         {Key::sizeSortKey, Order::reverse},
         true,
         {"docs#", "big#", "link#", "small#"}},
        {"dated rows first ascending",
         {folder, small, unsized, big},
         {Key::dateSortKey, Order::forward},
         false,
         {"big#", "small#", "docs#", "listed-by-name#"}},
        {"dated rows first descending",
         {folder, small, unsized, big},
         {Key::dateSortKey, Order::reverse},
         false,
         {"small#", "big#", "docs#", "listed-by-name#"}},
        {"names the comparator finds the same go by bytes, ascending",
         {serverRow("a"), serverRow("B"), serverRow("A")},
         {Key::name, Order::reverse, Comparison::localizedStandard},
         false,
         {"B#", "A#", "a#"}},
        {"the same, forward",
         {serverRow("a"), serverRow("B"), serverRow("A")},
         {Key::name, Order::forward, Comparison::localizedStandard},
         false,
         {"A#", "a#", "B#"}},
        {"byte-equal names go by their ids",
         {withId(serverRow("x"), "eA=="), withId(serverRow("x"), "+A==")},
         {Key::name, Order::reverse},
         false,
         {"+A==", "eA=="}},
        // é composed and decomposed are one text to the comparator, after f
        // by character though the decomposed bytes begin with e.
        {"canonically equivalent names",
         {serverRow("\xC3\xA9"), serverRow("f"), serverRow("e\xCC\x81")},
         {Key::name, Order::forward},
         false,
         {"f#", "e\xCC\x81#", "\xC3\xA9#"}},
        {"equal kinds go by name whatever the direction",
         {serverRow("b.txt"), serverRow("a.txt"), folder},
         {Key::kindText, Order::reverse},
         false,
         {"a.txt#", "b.txt#", "docs#"}},
    };
    const PinnedLocale pinned("en_GB", "Europe/Berlin");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(idsOf(FileRow::sorted(test.rows, {test.comparator}, test.foldersFirst)),
                  test.expected);
    }
}

// Passing here needs a total order: if two different rows compared as equal, their places could
// depend on the input order. The set therefore holds near twins: docs and Docs, a and A with equal
// size and date, and two rows named x.
TEST(FileRowOrder, EveryShuffleOfOneSetGivesOneOrder) {
    std::vector<FileRow> rows{
        serverRow("docs", EntryKind::directory),
        serverRow("Docs", EntryKind::directory),
        serverRow("a", EntryKind::file, 10, january2),
        serverRow("A", EntryKind::file, 10, january2),
        serverRow("b", EntryKind::file, 10),
        serverRow("c", EntryKind::symbolicLink),
        serverRow("d", EntryKind::unknown, 3, july15),
        withId(serverRow("x"), "eA=="),
        withId(serverRow("x"), "+A=="),
    };
    const std::vector<FileRowComparator> order{
        {Key::sizeSortKey, Order::reverse},
        {Key::name, Order::forward, Comparison::localizedStandard}};
    // Taken from the first sort, so the loop proves that the rounds agree with each other; the
    // literal list at the end proves that the agreed order is the right one.
    const std::vector<std::string> expected = idsOf(FileRow::sorted(rows, order, true));
    std::mt19937 shuffler(7);
    for (int round = 0; round < 200; ++round) {
        std::shuffle(rows.begin(), rows.end(), shuffler);
        ASSERT_EQ(idsOf(FileRow::sorted(rows, order, true)), expected) << "round " << round;
    }
    // Folders lead, D before d by bytes. Then size descending: 10 for A, a and b, 3 for d. Rows
    // without a size follow by name, c before x, and the two x rows go by id, where + (0x2B)
    // precedes e (0x65).
    EXPECT_EQ(expected, (std::vector<std::string>{"Docs#", "docs#", "A#", "a#", "b#", "d#", "c#",
                                                  "+A==", "eA=="}));
}

TEST(FileRowEquality, EveryFieldCountsAndServerEntriesByPresentation) {
    FileRow server = serverRow("notes.txt", EntryKind::file, 12, january2);
    server.remoteEntry->mode = 0644;
    server.remoteEntry->listingOwner = "web";
    server.remoteEntry->listingGroup = "staff";
    FileRow local("L2hvbWUvYQ==", "a", EntryKind::file, 3, january2);
    local.identity = FileIdentity{64769, 42, 1767362640, 5};
    local.localURL = "/home/a";
    local.localMode = 0600;
    local.localOwner = "ann";
    local.localGroup = "ann";
    local.created = july15;

    struct Case {
        const char* what;
        const FileRow& base;
        std::function<void(FileRow&)> change;
    };
    const Case unequal[] = {
        {"server mode", server,
         [](FileRow& r) {
             r.remoteEntry->mode = 0600;
         }},
        {"server owner", server,
         [](FileRow& r) {
             r.remoteEntry->listingOwner = "root";
         }},
        {"server group", server,
         [](FileRow& r) {
             r.remoteEntry->listingGroup.reset();
         }},
        {"server entry gone", server,
         [](FileRow& r) {
             r.remoteEntry.reset();
         }},
        {"date a millisecond on", server,
         [](FileRow& r) {
             r = FileRow(r.id(), r.name(), r.kind(), r.size(),
                         Date::fromUnixSeconds(january2.unixSeconds() + 0.001));
         }},
        {"change time nanoseconds", local,
         [](FileRow& r) {
             // The seconds stay the same and the nanoseconds go from 5 to 6, so a comparison by
             // whole seconds would call the rows equal.
             r.identity->nanos = 6;
         }},
        {"local mode", local,
         [](FileRow& r) {
             r.localMode = 0644;
         }},
        {"local owner emptied", local,
         [](FileRow& r) {
             r.localOwner = "";
         }},
        {"local group", local,
         [](FileRow& r) {
             r.localGroup = "staff";
         }},
        {"creation date", local,
         [](FileRow& r) {
             r.created.reset();
         }},
        {"path", local,
         [](FileRow& r) {
             r.localURL = "/home/b";
         }},
    };
    for (const Case& test : unequal) {
        SCOPED_TRACE(test.what);
        FileRow changed = test.base;
        test.change(changed);
        EXPECT_FALSE(changed == test.base);
        EXPECT_FALSE(test.base == changed);
    }
    // A listing of the same folder makes equal rows again.
    EXPECT_EQ(FileRow(server), server);
    EXPECT_EQ(FileRow(local), local);
}

FileRow fromEntry(const RemoteEntry& entry) {
    FileRow row(entry.id(), entry.name(), entry.kind(), entry.size(), entry.displayModifiedDate());
    row.remoteEntry = entry;
    return row;
}

FileRow listedLine(std::string_view line) {
    // The zone a PinnedLocale has set by now; clock times in the line are read in it, so callers
    // pin before they call.
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    // The fixed moment, 2026-01-02 14:04 UTC, serves as the present and settles the year of a line
    // that has none: Dec 24 18:30 becomes 2025, not 2026.
    const auto entries = DirectoryListing::parseLegacy(line, FTPFilenameEncoding::utf8,
                                                       Date::fromUnixSeconds(1767362640), *zone);
    EXPECT_EQ(entries.size(), 1u);
    return fromEntry(entries.at(0));
}

FileRow withMode(std::int64_t mode) {
    FileRow row = serverRow("f");
    row.remoteEntry->mode = mode;
    return row;
}

TEST(FileRowTexts, PermissionsOwnersKindsAndSortKeys) {
    // Comes before the table because the texts are computed while the table is built, not in the
    // loop below.
    const PinnedLocale pinned("en_GB", "Europe/Berlin");
    // Carries both local values and a server entry that contradicts them, so the cases can show
    // which wins: mode 0750 beats 0777, and the empty local owner counts as known and is not
    // replaced by web.
    FileRow localFolder("L3RtcC9k", "d", EntryKind::directory);
    localFolder.localMode = 0750;
    localFolder.localOwner = "";
    localFolder.localGroup = "1002";
    localFolder.remoteEntry = RemoteEntry("d", EntryKind::directory);
    localFolder.remoteEntry->mode = 0777;
    localFolder.remoteEntry->listingOwner = "web";
    const FileRow namesOnly =
        fromEntry(DirectoryListing::parseNames("notes\n", FTPFilenameEncoding::utf8).at(0));

    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // The special bits share a letter with execute: 4755 has owner execute and gives rws, 4644
    // lacks it and gives a capital S. Likewise 1777 ends in t and 1776 in T. In 0100644 the bits
    // above 07777 are dropped, leaving rw-r--r--.
    const Case cases[] = {
        {"755", withMode(0755).permissionText(), "rwxr-xr-x"},
        {"4755", withMode(04755).permissionText(), "rwsr-xr-x"},
        {"4644", withMode(04644).permissionText(), "rwSr--r--"},
        {"2710", withMode(02710).permissionText(), "rwx--s---"},
        {"1777", withMode(01777).permissionText(), "rwxrwxrwt"},
        {"1776", withMode(01776).permissionText(), "rwxrwxrwT"},
        {"file type bits are not shown", withMode(0100644).permissionText(), "rw-r--r--"},
        {"local mode over the entry's", localFolder.permissionText(), "rwxr-x---"},
        {"empty local owner stays empty", localFolder.ownerText(), ""},
        {"local group id", localFolder.groupText(), "1002"},
        {"listing owner", listedLine("-rw-r--r-- 1 web staff 5 Mar  1  2024 a\n").ownerText(),
         "web"},
        {"names only: permissions", namesOnly.permissionText(), "—"},
        {"names only: owner", namesOnly.ownerText(), "—"},
        {"names only: group", namesOnly.groupText(), "—"},
        {"names only: column date", namesOnly.modifiedColumnText(), "—"},
        {"names only: inspector date", namesOnly.modifiedText(), "—"},
        {"folder", localFolder.kindText(), "Folder"},
        {"by extension", serverRow("a.txt").kindText(), "plain text document"},
        {"by whole name", serverRow("Makefile").kindText(), "Makefile build file"},
        {"a link is named by its name", serverRow("l.txt", EntryKind::symbolicLink).kindText(),
         "plain text document"},
        {"no type: the kind word", serverRow("data").kindText(), "File"},
        {"plain data counts as no type", serverRow("image.bin").kindText(), "File"},
        {"link without a type", serverRow("lib", EntryKind::symbolicLink).kindText(),
         "Symboliclink"},
        {"unknown kind", serverRow("a.txt", EntryKind::unknown).kindText(), "Unknown"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(test.text, test.expected);
    }
    // An unknown size is -1 so that it differs from an empty file's 0. Unknown sizes sort last in
    // ascending order too, so the sort cannot go by this number alone.
    EXPECT_EQ(namesOnly.sizeSortKey(), -1);
    EXPECT_EQ(serverRow("empty", EntryKind::file, 0).sizeSortKey(), 0);
    EXPECT_LT(namesOnly.dateSortKey(), Date::fromSecondsSinceReferenceDate(-1e300));
    EXPECT_EQ(serverRow("d", EntryKind::file, 1, july15).dateSortKey(), july15);

    // Replaces the first pin for the rest of the test. The two are destroyed in reverse order, so
    // this one puts en_GB back before the outer one restores the original locale.
    const PinnedLocale german("de_DE", "Europe/Berlin");
    EXPECT_EQ(serverRow("a.txt").kindText(), "Einfaches Textdokument");
}

TEST(FileRowTexts, ModifiedDatesExactOrApproximateInTheUserZone) {
    struct Case {
        const char* what;
        const char* zone;
        // A function rather than a row, because parsing a LIST line reads the default zone and the
        // case's zone is pinned later, inside the loop.
        std::function<FileRow()> row;
        const char* column;
        const char* inspector;
    };
    const Case cases[] = {
        {"LIST date with a year: marker, no time", "Europe/Berlin",
         [] { return listedLine("-rw-r--r-- 1 u g 5 Mar  1  2024 a\n"); }, "≈ 01/03/2024",
         "≈ 1 Mar 2024"},
        {"LIST date with a time: marker, date and time", "Europe/Berlin",
         [] { return listedLine("-rw-r--r-- 1 u g 5 Dec 24 18:30 a\n"); }, "≈ 24/12/2025, 18:30",
         "≈ 24 Dec 2025, 18:30"},
        {"MLSD time in Berlin", "Europe/Berlin",
         [] {
             return fromEntry(DirectoryListing::parseMLSD("type=file;modify=20260102140400; a\r\n",
                                                          FTPFilenameEncoding::utf8)
                                  .at(0));
         },
         "02/01/2026, 15:04", "2 Jan 2026, 15:04"},
        {"the same moment in Lord Howe", "Australia/Lord_Howe",
         [] {
             // MLSD times are in UTC. The 14:04 that Berlin shows as 15:04 is 01:04 on the next
             // day here, eleven hours ahead in January, so the date changes as well.
             return fromEntry(DirectoryListing::parseMLSD("type=file;modify=20260102140400; a\r\n",
                                                          FTPFilenameEncoding::utf8)
                                  .at(0));
         },
         "03/01/2026, 01:04", "3 Jan 2026, 01:04"},
        {"malformed MLSD text, row date, no LIST date: exact", "UTC",
         [] {
             FileRow row("YQ==", "a", EntryKind::file, 1, july15);
             // Thirteen digits, one short of a full YYYYMMDDhhmmss, so the text gives no date and
             // the row's own one is shown.
             row.remoteEntry = RemoteEntry("a", EntryKind::file, 1, "2025071523300");
             return row;
         },
         "15/07/2025, 23:30", "15 Jul 2025, 23:30"},
        {"malformed MLSD text with a LIST date: approximate", "UTC",
         [] {
             FileRow row("YQ==", "a", EntryKind::file, 1, july15);
             row.remoteEntry = RemoteEntry("a", EntryKind::file, 1, "yesterday");
             row.remoteEntry->legacyModifiedDate = july15;
             return row;
         },
         "≈ 15/07/2025", "≈ 15 Jul 2025"},
        {"a valid MLSD text wins over a LIST date", "UTC",
         [] {
             FileRow row("YQ==", "a", EntryKind::file, 1, july15);
             row.remoteEntry = RemoteEntry("a", EntryKind::file, 1, "20250715233000");
             // Would give 2 January with a marker if it were used; the expected 15 July with a
             // time shows that the MLSD text was.
             row.remoteEntry->legacyModifiedDate = january2;
             row.remoteEntry->legacyModifiedHasTime = false;
             return row;
         },
         "15/07/2025, 23:30", "15 Jul 2025, 23:30"},
        {"a local row", "UTC", [] { return FileRow("L2E=", "a", EntryKind::file, 1, january2); },
         "02/01/2026, 14:04", "2 Jan 2026, 14:04"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const PinnedLocale pinned("en_GB", test.zone);
        // Built after the pin, so that parsing and formatting use the same zone; each round's pin
        // ends with the round.
        const FileRow row = test.row();
        EXPECT_EQ(row.modifiedColumnText(), test.column);
        EXPECT_EQ(row.modifiedText(), test.inspector);
    }
}

} // namespace
} // namespace tervalane
