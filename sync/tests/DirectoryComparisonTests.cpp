/*
 * Checks how two flat listings, one local and one from the server, are paired by name and
 * classified from their metadata alone. Small builders make the items, and summaries() runs the
 * comparison and turns each row into one line of text, so a table can hold inputs beside expected
 * lines. Other tests check that a row keeps its items unchanged, that an unusable name fails the
 * whole comparison, how rows are sorted, and that titles read back.
 */
#include "sync/DirectoryComparison.h"
#include "transport/TervalaneError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <unicode/locid.h>

namespace tervalane {
namespace {

using DirectoryComparison::Difference;
using DirectoryComparison::Item;
using DirectoryComparison::Row;
using Items = std::vector<Item>;

// 2026-03-01 12:00:00 UTC.
constexpr double noon = 794'059'200;
// Near noon neighbouring doubles are about 1.2e-7 seconds apart, so with this precision on both
// sides only equal dates lie within the tolerance.
constexpr double nanosecond = 1e-9;

// The fine default precision lets the other side's value decide the tolerance in most pairings.
// Passing nullopt for either argument builds an item that lacks it.
Item file(std::string name, std::int64_t size, std::optional<double> at = noon,
          std::optional<double> precision = nanosecond) {
    return {std::move(name), EntryKind::file, size,
            at ? std::optional(Date::fromSecondsSinceReferenceDate(*at)) : std::nullopt, precision};
}

// Folders carry no size but do carry a date, so a test can show that the date of a folder pair is
// ignored.
Item folder(std::string name, double at = noon) {
    return {std::move(name), EntryKind::directory, std::nullopt,
            Date::fromSecondsSinceReferenceDate(at), nanosecond};
}

// With no size, date or precision, a link can only be judged by its kind.
Item link(std::string name) {
    return {std::move(name), EntryKind::symbolicLink, std::nullopt, std::nullopt, std::nullopt};
}

// A row as the tests read it: the name, which sides have it, the title.
std::string summary(const Row& row) {
    return row.id + (row.local ? " L" : " -") + (row.remote ? "R " : "- ") +
           std::string(title(row.difference));
}

// Keeps the order compare() returns, so the expected lists check sorting as well as
// classification.
std::vector<std::string> summaries(const Items& local, const Items& remote) {
    std::vector<std::string> rows;
    for (const Row& row : DirectoryComparison::compare(local, remote))
        rows.push_back(summary(row));
    return rows;
}

// Each case gives both listings and the exact rows they must produce. Missing or unusable metadata
// must lead to "Needs review", not to a guess that the files match or differ.
TEST(DirectoryComparison, ClassifiesEveryPairing) {
    // The two spellings show the same text but have 5 and 7 bytes, so an exact byte comparison
    // would take them for unrelated names.
    const std::string composed = "\xC3\xA9t\xC3\xA9";     // "été" precomposed
    const std::string decomposed = "e\xCC\x81te\xCC\x81"; // the same with combining accents
    // Every ordered comparison with NaN is false, so a check such as "precision <= 0" alone would
    // let it through. An infinite precision would make any two finite dates match.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Items local;
        Items remote;
        std::vector<std::string> rows;
    };
    // The tolerance is the coarser of the two precisions. With 1e-9 here and 1 there it is 1
    // second: dates 0.4 apart match, while dates exactly 1 apart already differ. Sizes are judged
    // first, so 10 against 12 bytes is a size difference even though the dates are 99 seconds
    // apart. Names that differ only in case or composition are not paired; each gets its own
    // one-sided row marked as a collision.
    const Case cases[] = {
        {"nothing", {}, {}, {}},
        {"sizes differ, dates ignored",
         {file("a.txt", 10)},
         {file("a.txt", 12, noon + 99, 1)},
         {"a.txt LR Different sizes"}},
        {"less than the coarser precision apart",
         {file("a.txt", 5, noon + 0.4)},
         {file("a.txt", 5, noon, 1)},
         {"a.txt LR Metadata matches"}},
        {"exactly one tolerance apart",
         {file("a.txt", 5, noon + 1)},
         {file("a.txt", 5, noon, 1)},
         {"a.txt LR Different dates"}},
        {"newer on the server counts the same",
         {file("a.txt", 5, noon)},
         {file("a.txt", 5, noon + 2, 1)},
         {"a.txt LR Different dates"}},
        {"equal dates", {file("a.txt", 5)}, {file("a.txt", 5)}, {"a.txt LR Metadata matches"}},
        {"server without a date",
         {file("a.txt", 5)},
         {file("a.txt", 5, std::nullopt, 1)},
         {"a.txt LR Needs review"}},
        {"server without a precision",
         {file("a.txt", 5)},
         {file("a.txt", 5, noon, std::nullopt)},
         {"a.txt LR Needs review"}},
        {"a precision of zero",
         {file("a.txt", 5)},
         {file("a.txt", 5, noon, 0)},
         {"a.txt LR Needs review"}},
        {"a precision that is no number",
         {file("a.txt", 5, noon, nan)},
         {file("a.txt", 5)},
         {"a.txt LR Needs review"}},
        {"an infinite precision",
         {file("a.txt", 5)},
         {file("a.txt", 5, noon, infinity)},
         {"a.txt LR Needs review"}},
        {"an infinite date",
         {file("a.txt", 5, infinity)},
         {file("a.txt", 5)},
         {"a.txt LR Needs review"}},
        {"a file pair without a server size",
         {file("a.txt", 5)},
         {{"a.txt", EntryKind::file, std::nullopt, Date::fromSecondsSinceReferenceDate(noon), 1}},
         {"a.txt LR Needs review"}},
        {"folder here, file there", {folder("x")}, {file("x", 1)}, {"x LR Different kinds"}},
        {"folders on both, dates ignored",
         {folder("x")},
         {folder("x", noon + 999)},
         {"x LR Folder on both"}},
        {"a link only here", {link("l")}, {}, {"l L- Needs review"}},
        {"links on both sides", {link("l")}, {link("l")}, {"l LR Needs review"}},
        {"something unknown only there",
         {},
         {{"dev", EntryKind::unknown, std::nullopt, std::nullopt, std::nullopt}},
         {"dev -R Needs review"}},
        {"one-sided files and folders",
         {file("mine", 1), folder("ours")},
         {file("theirs", 1)},
         {"mine L- Only on this computer", "ours L- Only on this computer",
          "theirs -R Only on server"}},
        {"case differs across sides",
         {file("Notes.txt", 1)},
         {file("notes.txt", 1)},
         {"Notes.txt L- Ambiguous local name", "notes.txt -R Ambiguous local name"}},
        {"case differs on the server alone",
         {},
         {file("a", 1), file("A", 1)},
         {"A -R Ambiguous local name", "a -R Ambiguous local name"}},
        {"composition differs across sides",
         {file(decomposed, 1)},
         {file(composed, 1)},
         {decomposed + " L- Ambiguous local name", composed + " -R Ambiguous local name"}},
        {"an exact pair beside a collision keeps its classification",
         {file("Report.TXT", 1), file("same", 1)},
         {file("report.txt", 1), file("same", 1)},
         {"Report.TXT L- Ambiguous local name", "report.txt -R Ambiguous local name",
          "same LR Metadata matches"}},
    };
    // A mismatch does not end the loop, so one run reports every failing case, each under its own
    // label.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(summaries(c.local, c.remote), c.rows);
    }
}

// The dates are 0.25 seconds apart, well over the 0.001 tolerance, so both size and date differ
// here and size must win. Comparing whole rows also proves that dates and precisions arrive
// unrounded.
TEST(DirectoryComparison, RowsKeepBothItemsWhole) {
    const Item here = file("a.txt", 10, noon + 0.25);
    const Item there = file("a.txt", 12, noon, 0.001);
    const std::vector<Row> rows = DirectoryComparison::compare({here}, {there});
    // Must stop the test on failure, because the next lines index the first row.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (Row{"a.txt", here, there, Difference::size}));
    EXPECT_EQ(rows[0].name(), "a.txt");
}

// One bad name on either side makes the whole comparison throw; no rows come back for the good
// names beside it. Local names get the same error texts as server names.
TEST(DirectoryComparison, RefusesUnsafeAndDuplicateNamesWhole) {
    struct Case {
        const char* what;
        Items local;
        Items remote;
        TervalaneError::Case error;
        const char* text;
    };
    const char* unsafe = "The server returned a filename that cannot be handled safely.";
    const char* malformed = "The directory listing could not be interpreted safely.";
    // A name repeated byte for byte on one side is malformed, whether the two items are identical
    // or of different kinds. This is unlike "a" beside "A", which yields collision rows. In the
    // case with an empty local name and a server duplicate both sides are bad, and the local error
    // must be the one reported.
    const Case cases[] = {
        {"a server name listed twice, identical",
         {},
         {file("a", 1), file("a", 1)},
         TervalaneError::Case::malformedListing,
         malformed},
        {"a local name twice",
         {file("a", 1), folder("a")},
         {},
         TervalaneError::Case::malformedListing,
         malformed},
        {"a control character on the server",
         {file("ok", 1)},
         {file("bad\x01name", 1)},
         TervalaneError::Case::unsafeName,
         unsafe},
        {"a local slash", {file("a/b", 1)}, {}, TervalaneError::Case::unsafeName, unsafe},
        {"a local dot-dot", {folder("..")}, {}, TervalaneError::Case::unsafeName, unsafe},
        {"the local side is looked at first",
         {file("", 1)},
         {file("a", 1), file("a", 1)},
         TervalaneError::Case::unsafeName,
         unsafe},
        {"bytes that are not UTF-8",
         {file("caf\xE9", 1)},
         {},
         TervalaneError::Case::unsafeName,
         unsafe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // The result is dropped, as reaching the line after this call is already the failure.
            DirectoryComparison::compare(c.local, c.remote);
            ADD_FAILURE() << "compared";
        } catch (const TervalaneError& error) {
            EXPECT_EQ(error.kind(), c.error);
            EXPECT_EQ(error.description(), c.text);
        }
    }
}

TEST(DirectoryComparison, SortsAsAFileManagerThenByBytes) {
    // The collator belongs to the thread that first sorts; a new thread sees
    // the pinned locale.
    UErrorCode status = U_ZERO_ERROR;
    // The default locale is shared by the whole process, so it is set before the thread starts.
    icu::Locale::setDefault(icu::Locale("en", "US"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::vector<std::string> rows;
    // The thread writes into the captured vector, so it has to be joined before the rows are read.
    std::thread([&] {
        rows = summaries({file("file10", 1), folder("b"), file("File1", 1)},
                         {file("file2", 1), file("B", 1)});
    }).join();
    // Digits sort by value, so file2 comes before file10, and case does not matter at first, so
    // File1 leads both. B and b tie there, and their bytes 0x42 and 0x62 put B first. Rows of both
    // sides are merged into one order.
    EXPECT_EQ(rows,
              (std::vector<std::string>{"B -R Ambiguous local name", "b L- Ambiguous local name",
                                        "File1 L- Only on this computer", "file2 -R Only on server",
                                        "file10 L- Only on this computer"}));
}

// The round trip also proves the titles distinct: if two differences shared one, at least one
// would read back as the other. The lower-case "needs review" shows that the match is exact.
TEST(DirectoryComparison, TitlesNameTheDifferences) {
    for (Difference difference : {Difference::localOnly, Difference::remoteOnly, Difference::type,
                                  Difference::size, Difference::time, Difference::metadata,
                                  Difference::folders, Difference::unknown, Difference::collision})
        EXPECT_EQ(DirectoryComparison::differenceFromTitle(title(difference)), difference);
    EXPECT_EQ(title(Difference::localOnly), "Only on this computer");
    EXPECT_EQ(DirectoryComparison::differenceFromTitle("needs review"), std::nullopt);
}

} // namespace
} // namespace tervalane
