/*
 * Feeds raw LIST and NLST replies to parseLegacy and parseNames and compares the entries they
 * yield, or the error that refuses the whole reply. Unix and DOS lines give wall times without a
 * zone, and some without a year, so the LegacyListing fixture supplies a Berlin zone and a
 * reference moment that a test may move before it parses. Most cases are tables of single lines,
 * each wrapped into a reply of its own. Apart from these, the line matcher is run beside a set of
 * reference patterns and has to read each line as they do.
 */
#include "transport/DirectoryListing.h"
#include "transport/LegacyLinePatterns.h"
#include "transport/fuzz/LegacyLineReference.h"
#include "transport/tests/ErrorMatchers.h"
#include "transport/tests/ListingFixtures.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <unicode/timezone.h>

namespace tervalane::DirectoryListing {
namespace {

using Case = TervalaneError::Case;
using testing::thrownCase;

// ICU passes ownership of the new zone to the caller. For an id it does not know it returns a zone
// that behaves like GMT instead of null, so a misspelt id would show up as shifted times.
std::unique_ptr<icu::TimeZone> zone(const char* id) {
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(id));
}

// A wall time with its zone's offset from UTC, worked out by hand.
Date wallTime(int year, unsigned month, unsigned day, int hour, int minute, int utcOffsetHours) {
    using namespace std::chrono;
    // The offset is subtracted to get from wall time to UTC: 12:00 with an offset of 1 is 11:00
    // UTC. std::chrono::year is spelled out because the parameter year hides it.
    const sys_seconds utc = sys_days{std::chrono::year{year} / month / day} + hours{hour} +
                            minutes{minute} - hours{utcOffsetHours};
    return Date::fromUnixSeconds(double(utc.time_since_epoch().count()));
}

// Hours ahead of UTC in Berlin, in winter and in summer. Each expected value takes the offset in
// force on its own date, not the one at the reference.
constexpr int cet = 1, cest = 2;

class LegacyListing : public ::testing::Test {
protected:
    std::unique_ptr<icu::TimeZone> berlin = zone("Europe/Berlin");
    // 15 March 2024, 12:00 in Berlin.
    Date reference = wallTime(2024, 3, 15, 12, 0, cet);

    // Uses reference as it stands at the time of the call, so a test can assign a new one between
    // two parses.
    std::vector<RemoteEntry> parse(std::string_view reply,
                                   FTPFilenameEncoding encoding = FTPFilenameEncoding::automatic) {
        return parseLegacy(reply, encoding, reference, *berlin);
    }

    // Takes the line without its ending and adds it here.
    RemoteEntry single(const std::string& line,
                       FTPFilenameEncoding encoding = FTPFilenameEncoding::automatic) {
        const auto entries = parse(line + "\r\n", encoding);
        EXPECT_EQ(entries.size(), 1u) << line;
        return entries.empty() ? RemoteEntry("?", EntryKind::unknown, {}, {}, {}) : entries[0];
    }
};

TEST_F(LegacyListing, ReadsUnixLines) {
    // 14 March lies just before the reference of 15 March 2024, so the missing year becomes 2024.
    const RemoteEntry file = single("-rw-r--r-- 1 web staff 1234 Mar 14 09:30 notes.txt");
    EXPECT_EQ(file.name(), "notes.txt");
    EXPECT_EQ(file.kind(), EntryKind::file);
    EXPECT_EQ(file.size(), 1234);
    EXPECT_EQ(file.mode, 0644);
    EXPECT_EQ(file.listingOwner, "web");
    EXPECT_EQ(file.listingGroup, "staff");
    EXPECT_EQ(file.legacyModifiedDate, wallTime(2024, 3, 14, 9, 30, cet));
    EXPECT_EQ(file.legacyModifiedHasTime, true);
    // A date read from such a line goes into legacyModifiedDate alone; modified() stays empty.
    EXPECT_FALSE(file.modified());
    EXPECT_FALSE(file.unique());
    EXPECT_FALSE(file.wireName);
    EXPECT_FALSE(file.namesOnly);

    // Covers a mark after the permissions, a tab as separator and a padded day. With a year in
    // place of the clock, the date becomes midnight in Berlin and hasTime is false. The 4096 is
    // not reported, as folders have no size here.
    const RemoteEntry folder = single("drwxr-x--x+\t3 u g 4096 Jan  5  2019 Projects");
    EXPECT_EQ(folder.kind(), EntryKind::directory);
    EXPECT_EQ(folder.size(), std::nullopt);
    EXPECT_EQ(folder.mode, 0751);
    EXPECT_EQ(folder.legacyModifiedDate, wallTime(2019, 1, 5, 0, 0, cet));
    EXPECT_EQ(folder.legacyModifiedHasTime, false);

    // The target is 16 bytes long and the line says 15. With a single arrow there is nothing to
    // choose, so the mismatch has no effect.
    const RemoteEntry link = single("lrwxrwxrwx 1 u g 15 Mar 14 09:30 latest -> releases/current");
    EXPECT_EQ(link.kind(), EntryKind::symbolicLink);
    EXPECT_EQ(link.name(), "latest");
    EXPECT_EQ(link.size(), std::nullopt);

    // Only links have targets; elsewhere the arrow is part of the name.
    EXPECT_EQ(single("-rw-r--r-- 1 u g 1 Mar 14 09:30 a -> b").name(), "a -> b");
    EXPECT_EQ(single("lrwxrwxrwx 1 u g 1 Mar 14 09:30 a  b").name(), "a  b");
    // One space ends the time; a second one already belongs to the name.
    EXPECT_EQ(single("-rw-r--r-- 1 u g 1 Mar 14 09:30  leading space").name(), " leading space");
}

// A link's size is the byte length of its target, which shows the arrow to split at when there are
// several. In "name -> with arrow -> plain.txt", 9 fits "plain.txt" and gives the name "name ->
// with arrow", while 23 fits "with arrow -> plain.txt" and gives "name". A size of 5 fits neither,
// so the first arrow is taken and the name is marked as uncertain.
TEST_F(LegacyListing, SplitsLinkLinesWithArrowsInNameOrTarget) {
    const struct {
        int size;
        const char* text; // everything after the time
        const char* name;
        bool certain;
    } cases[] = {
        {16, "latest -> releases/current", "latest", true},
        {3, "latest -> releases/current", "latest", true}, // one arrow, whatever the size
        {0, "latest -> ", "latest", true},
        {8, "arrow-target -> \"a -> b\"", "arrow-target", true},
        {2, "arrow-target -> \"a -> b\"", "arrow-target -> \"a", true},
        {99, "arrow-target -> \"a -> b\"", "arrow-target", false},
        {9, "name -> with arrow -> plain.txt", "name -> with arrow", true},
        {23, "name -> with arrow -> plain.txt", "name", true},
        {5, "name -> with arrow -> plain.txt", "name", false},
        {1, "a -> b -> c -> d", "a -> b -> c", true},
        {6, "a -> b -> c -> d", "a -> b", true},
        {11, "a -> b -> c -> d", "a", true},
        {4, "a -> b -> c -> d", "a", false},
        {6, "\"quoted -> name\" -> target", "\"quoted -> name\"", true},
        {4, "two  spaces -> x -> y  z", "two  spaces -> x", true},
        {6, "trailing  ->  -> x ", "trailing ", true},
        // Only one arrow leaves a valid name before it: an empty name, or
        // one holding the target's slash, is no reading.
        {0, " -> x -> y", " -> x", true},
        {0, "l -> ../x -> y", "l", true},
    };
    for (const auto& c : cases) {
        const std::string link =
            "lrwxrwxrwx 1 u g " + std::to_string(c.size) + " Mar 14 09:30 " + c.text;
        // The neighbours show that the link does not disturb the other lines or their order, and
        // that an arrow in a plain file's name is left alone.
        const auto entries = parse("-rw-r--r-- 1 u g 1 Mar 14 09:30 plain -> file\r\n" + link +
                                   "\r\ndrwxr-xr-x 2 u g 4096 Mar 14 09:30 folder\r\n");
        ASSERT_EQ(entries.size(), 3u) << link;
        EXPECT_EQ(entries[0].name(), "plain -> file") << link;
        EXPECT_EQ(entries[0].kind(), EntryKind::file) << link;
        EXPECT_EQ(entries[1].name(), c.name) << link;
        EXPECT_EQ(entries[1].kind(), EntryKind::symbolicLink) << link;
        EXPECT_EQ(entries[1].size(), std::nullopt) << link;
        // The flag is either absent or true; a certain name does not carry false.
        EXPECT_EQ(entries[1].uncertainName, c.certain ? std::nullopt : std::optional(true)) << link;
        EXPECT_EQ(entries[1].mode, 0777) << link;
        EXPECT_EQ(entries[2].name(), "folder") << link;
        EXPECT_EQ(entries[2].kind(), EntryKind::directory) << link;
    }

    // A name another line holds is not an uncertain link's, even when that
    // line comes later; the link keeps its place. With every reading taken
    // the reply holds a duplicate.
    const auto taken = parse("lrwxrwxrwx 1 u g 99 Mar 14 09:30 a -> b -> c\r\n"
                             "-rw-r--r-- 1 u g 1 Mar 14 09:30 a\r\n"
                             "lrwxrwxrwx 1 u g 99 Mar 14 09:30 a -> b -> c -> d\r\n"
                             "-rw-r--r-- 1 u g 1 Mar 14 09:30 z\r\n");
    // The size 99 fits no split, so both links are uncertain. The first would be "a", but the
    // second line holds that name, so it becomes "a -> b". The third line finds both of those
    // taken and moves on to "a -> b -> c".
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[0].name(), "a -> b");
    EXPECT_EQ(taken[0].uncertainName, true);
    EXPECT_EQ(taken[1].name(), "a");
    EXPECT_EQ(taken[2].name(), "a -> b -> c");
    EXPECT_EQ(taken[2].uncertainName, true);
    EXPECT_EQ(taken[3].name(), "z");
    // Two arrows offer only the names "a" and "a -> b", and files hold both, so no reading is left
    // for the link.
    EXPECT_EQ(thrownCase([&] {
                  parse("-rw-r--r-- 1 u g 1 Mar 14 09:30 a\r\n"
                        "-rw-r--r-- 1 u g 1 Mar 14 09:30 a -> b\r\n"
                        "lrwxrwxrwx 1 u g 99 Mar 14 09:30 a -> b -> c\r\n");
              }),
              Case::malformedListing);

    // The name is the line's bytes, whatever the encoding shows.
    const RemoteEntry latin1 =
        single("lrwxrwxrwx 1 u g 1 Mar 14 09:30 caf\xe9 -> x -> y", FTPFilenameEncoding::latin1);
    // The size 1 fits "y", the text after the last arrow, so the name keeps the first one.
    EXPECT_EQ(latin1.name(), "caf\u00e9 -> x");
    EXPECT_EQ(latin1.wireName, bytesOf("caf\xe9 -> x"));
}

TEST_F(LegacyListing, ReadsPermissionSymbols) {
    const struct {
        const char* permissions;
        // Empty where a symbol stands in a place that has no such bit, as with s in front of a
        // triad or in the last one. The file is still listed, only without a mode.
        std::optional<std::int64_t> mode;
    } cases[] = {
        {"rwsr-Sr-T", 07744},        {"rwSrwsrwt", 07677}, {"---------", 0},
        {"swxr-xr-x", std::nullopt}, // allowed by the pattern, not a mode
        {"rwxr-xr-s", std::nullopt},
    };
    // A lower-case s or t means the special bit together with execute, a capital one the special
    // bit alone. "rwsr-Sr-T" thus gives 7, 4 and 4 for the triads and all three special bits,
    // which makes 07744. "rwSrwsrwt" gives 6, 7 and 7 with the same bits, so 07677.
    for (const auto& c : cases)
        EXPECT_EQ(single(std::string("-") + c.permissions + " 1 u g 1 Mar 14 09:30 f").mode, c.mode)
            << c.permissions;
}

TEST_F(LegacyListing, InfersYearsAndDates) {
    const struct {
        const char* date;
        // An impossible date costs the entry its date but not its place in the listing; single()
        // still expects one entry.
        std::optional<Date> expected;
        // True when the line gives a clock time, false when it gives a year, and empty when there
        // is no usable date.
        std::optional<bool> hasTime;
    } cases[] = {
        // 21.5 hours ahead is within the one-day allowance; 45.5 hours is not.
        {"Mar 16 09:30", wallTime(2024, 3, 16, 9, 30, cet), true},
        {"Mar 17 09:30", wallTime(2023, 3, 17, 9, 30, cet), true},
        {"Dec 24 18:00", wallTime(2023, 12, 24, 18, 0, cet), true},
        {"Jan  2 08:00", wallTime(2024, 1, 2, 8, 0, cet), true},
        {"Feb 29 10:00", wallTime(2024, 2, 29, 10, 0, cet), true},
        {"Aug  1 8:05", wallTime(2023, 8, 1, 8, 5, cest), true},
        {"Feb 30  2019", std::nullopt, std::nullopt},
        {"Feb 29  2023", std::nullopt, std::nullopt},
        {"Feb 29  2000", wallTime(2000, 2, 29, 0, 0, cet), false},
        {"Jan  1  0000", std::nullopt, std::nullopt},
        {"Mar 32 09:30", std::nullopt, std::nullopt},
        {"Mar 14 24:00", std::nullopt, std::nullopt},
        {"Mar 14 09:60", std::nullopt, std::nullopt},
    };
    // A line without a year gets the reference's year, unless that puts it more than a day ahead;
    // then it gets the year before. That is why 24 December and 1 August land in 2023, while 2
    // January stays in 2024.
    for (const auto& c : cases) {
        const RemoteEntry entry = single(std::string("-rw-r--r-- 1 u g 1 ") + c.date + " f");
        EXPECT_EQ(entry.legacyModifiedDate, c.expected) << c.date;
        EXPECT_EQ(entry.legacyModifiedHasTime, c.hasTime) << c.date;
    }

    // 29 February in a year that lacks it, once inferred.
    reference = wallTime(2025, 3, 15, 12, 0, cet);
    // The inferred year is 2025 and stays so: the parser does not go back to 2024, which has the
    // day, but leaves the date out.
    EXPECT_EQ(single("-rw-r--r-- 1 u g 1 Feb 29 10:00 f").legacyModifiedDate, std::nullopt);
}

TEST_F(LegacyListing, ReadsWallTimesInTheDisplayZone) {
    // After the autumn change: the spring gap has no 02:30, the autumn hour
    // that happens twice means its first occurrence.
    reference = wallTime(2024, 11, 1, 12, 0, cet);
    // From 1 November, both clock changes of 2024 lie in the past, so each line is read as 2024.
    const struct {
        const char* date;
        std::optional<Date> expected;
    } cases[] = {
        {"Mar 31 01:59", wallTime(2024, 3, 31, 1, 59, cet)},
        {"Mar 31 02:30", std::nullopt},
        {"Mar 31 03:00", wallTime(2024, 3, 31, 3, 0, cest)},
        {"Oct 27 02:30", wallTime(2024, 10, 27, 2, 30, cest)},
        {"Oct 27 03:00", wallTime(2024, 10, 27, 3, 0, cet)},
    };
    // 01:59 in winter time is 00:59 UTC and 03:00 in summer time is 01:00 UTC, one minute later,
    // so 02:30 on that day names no moment. On 27 October, 02:30 happens at 00:30 and at 01:30
    // UTC, and the earlier one is expected.
    for (const auto& c : cases)
        EXPECT_EQ(single(std::string("-rw-r--r-- 1 u g 1 ") + c.date + " f").legacyModifiedDate,
                  c.expected)
            << c.date;

    // The same line read in another zone is another moment.
    const auto utc = zone("Etc/UTC");
    const auto entries = parseLegacy("-rw-r--r-- 1 u g 1 Oct 27 02:30 f\n",
                                     FTPFilenameEncoding::utf8, reference, *utc);
    // 02:30 UTC, two hours after the moment Berlin gives for the same text.
    EXPECT_EQ(entries[0].legacyModifiedDate, wallTime(2024, 10, 27, 2, 30, 0));
}

TEST_F(LegacyListing, ReadsDosLines) {
    const struct {
        // Fields are month, day and year, then a 12-hour clock, then a size or <DIR>. Dashes or
        // slashes, tabs or spaces, and either letter case are accepted.
        const char* line;
        EntryKind kind;
        std::optional<std::int64_t> size;
        // 12 AM is hour 0 and 12 PM is hour 12, so 12:05AM becomes 00:05 and 09:30PM becomes
        // 21:30. Two-digit years turn over at 70: 69 is 2069 and 70 is 1970. The hours 13 and 00
        // do not exist on this clock, so those lines lose their date but keep their file and size.
        std::optional<Date> date;
    } cases[] = {
        {"03-14-24  09:30PM       <DIR>          Projects", EntryKind::directory, std::nullopt,
         wallTime(2024, 3, 14, 21, 30, cet)},
        {"03-14-24  12:05AM  1024 a.txt", EntryKind::file, 1024, wallTime(2024, 3, 14, 0, 5, cet)},
        {"03-14-24  12:05PM  1024 a.txt", EntryKind::file, 1024, wallTime(2024, 3, 14, 12, 5, cet)},
        {"03/14/69  01:00am  <dir>  a", EntryKind::directory, std::nullopt,
         wallTime(2069, 3, 14, 1, 0, cet)},
        {"03-14-70  01:00Pm  7 a", EntryKind::file, 7, wallTime(1970, 3, 14, 13, 0, cet)},
        {"03-14-2024\t1:00AM\t0\ta b", EntryKind::file, 0, wallTime(2024, 3, 14, 1, 0, cet)},
        {"03-14-24  13:00PM  1 a", EntryKind::file, 1, std::nullopt},
        {"03-14-24  00:30AM  1 a", EntryKind::file, 1, std::nullopt},
        {"02-30-24  10:00AM  1 a", EntryKind::file, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const RemoteEntry entry = single(c.line);
        EXPECT_EQ(entry.kind(), c.kind) << c.line;
        EXPECT_EQ(entry.size(), c.size) << c.line;
        EXPECT_EQ(entry.legacyModifiedDate, c.date) << c.line;
        EXPECT_EQ(entry.legacyModifiedHasTime, c.date ? std::optional(true) : std::nullopt);
        // DOS lines have no columns for permissions or accounts, so these fields must stay empty.
        EXPECT_FALSE(entry.mode || entry.listingOwner || entry.listingGroup) << c.line;
    }
}

TEST_F(LegacyListing, DecodesNamesAndAccounts) {
    const RemoteEntry latin1 =
        single("-rw-r--r-- 1 w\xe9 staff 1 Mar 14 09:30 caf\xe9", FTPFilenameEncoding::latin1);
    EXPECT_EQ(latin1.name(), "caf\u00e9");
    // Keeps the bytes as the server sent them, beside the decoded name.
    EXPECT_EQ(latin1.wireName, bytesOf("caf\xe9"));
    // Accounts are UTF-8 whatever the filename() encoding.
    EXPECT_EQ(latin1.listingOwner, "w\ufffd");

    const RemoteEntry escaped = single("-rw-r--r-- 1 u g 1 Mar 14 09:30 caf\xe9");
    // The lone byte E9 is not valid UTF-8, so with automatic encoding the whole name is shown as
    // the hex of its four bytes.
    EXPECT_EQ(escaped.name(), "[bytes:636166E9]");
    // The two entries show different names, yet their ids agree because both names are the same
    // bytes on the wire.
    EXPECT_EQ(escaped.id(), latin1.id());

    // The end anchor matches before one final line terminator such as 0x85.
    EXPECT_EQ(
        single("-rw-r--r-- 1 u g 1 Mar 14 09:30 name\x85", FTPFilenameEncoding::latin1).name(),
        "name");
}

TEST_F(LegacyListing, LeavesOutFolderParentAndLeadingTotal) {
    const auto entries = parse("total 48\r\n"
                               "drwxr-xr-x 2 u g 4096 Mar 14 09:30 .\r\n"
                               "drwxr-xr-x 2 u g 4096 Mar 14 09:30 ..\r\n\n"
                               "-rw-r--r-- 1 u g 1 Mar 14 09:30 a\r\n");
    // Only a is left. The bare \n after the ".." line makes an empty line, which is skipped, while
    // a line holding just \r refuses the reply in the test below.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name(), "a");
}

// One bad line is enough: the parser throws and returns none of the entries, even when the lines
// around it are fine.
TEST_F(LegacyListing, RefusesWholeReply) {
    // A valid line, so where it is used the refusal comes from what is added to it.
    const std::string file = "-rw-r--r-- 1 u g 1 Mar 14 09:30 a\r\n";
    const struct {
        std::string reply;
        // A line in neither format is unsupported, and so is a total that is not on the first line
        // or not a plain number. A line that matches but names something unusable is unsafe; "."
        // is skipped for folders but refused for files and links. Malformed covers repeated names
        // and sizes that overflow, such as 9223372036854775808, one more than a signed 64-bit
        // value holds. It also covers the last row, where a 32-byte prefix and 8161 letters make a
        // line of 8193 bytes.
        Case error;
    } cases[] = {
        {file + "total 48\r\n", Case::unsupportedListing},
        {"total\r\n" + file, Case::unsupportedListing},
        {"total 4.5k\r\n" + file, Case::unsupportedListing},
        {"total 48 \r\n" + file, Case::unsupportedListing},
        {file + "\r\n", Case::unsupportedListing},
        {file + "   \r\n", Case::unsupportedListing},
        {"crw-rw-rw- 1 u g 1 Mar 14 09:30 tty\r\n", Case::unsupportedListing},
        {"-rw-r--r-- 1 u g 1 M\xe4r 14 09:30 a\r\n", Case::unsupportedListing},
        {"-rw-r--r-- 1 u g 1 mar 14 09:30 a\r\n", Case::unsupportedListing},
        {"-rw-r--r-- 1 u g 1 Mar 14 09:30 na\x85me\r\n", Case::unsupportedListing},
        {"-rw-r--r-- 1 u g 1 Mar 14 09:30 na\x0bme\r\n", Case::unsupportedListing},
        {"-rw-r--r-- 1 u g 1 Mar 14 09:30 na\rme\r\n", Case::unsupportedListing},
        {"-rw-r--r-- 1 u g 1 Mar 14 09:30 .\r\n", Case::unsafeName},
        {"lrwxrwxrwx 1 u g 1 Mar 14 09:30 .. -> x\r\n", Case::unsafeName},
        {"-rw-r--r-- 1 u g 1 Mar 14 09:30 a/b\r\n", Case::unsafeName},
        {"-rw-r--r-- 1 u g 1 Mar 14 09:30 a\tb\r\n", Case::unsafeName},
        {"-rw-r--r-- 1 u g 9223372036854775808 Mar 14 09:30 a\r\n", Case::malformedListing},
        {"03-14-24  09:30PM  99999999999999999999 a\r\n", Case::malformedListing},
        {file + file, Case::malformedListing},
        {"-rw-r--r-- 1 u g 1 Mar 14 09:30 " + std::string(8193 - 32, 'n') + "\r\n",
         Case::malformedListing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thrownCase([&] { parse(c.reply); }), c.error) << c.reply;

    // Sizes of folders and links are not read, however large.
    EXPECT_EQ(single("drwxr-xr-x 1 u g 99999999999999999999 Mar 14 09:30 d").kind(),
              EntryKind::directory);
}

// The limits themselves are shared by every parser and met at their bounds by
// the MLSD tests; here only that a LIST reply is held to them.
TEST_F(LegacyListing, Limits) {
    // Empty lines are otherwise skipped, so nothing but the byte count can refuse this reply.
    EXPECT_EQ(thrownCase([&] { parse(std::string(listingByteLimit + 1, '\n')); }),
              Case::listingTooLarge);
}

TEST_F(LegacyListing, ReadsCapturedServerReplies) {
    const auto utc = zone("Etc/UTC");
    // The reference for lines without a year. The entry .hidden, dated 18 December 23:05, is 55
    // minutes older and so falls in 2026.
    const Date captured = wallTime(2026, 12, 19, 0, 0, 0);
    // Both captures list the same nine entries, so one set of expectations serves the two servers.
    for (const char* fixture : {"proftpd-list.txt", "sshd-sftp-list.txt"}) {
        const auto entries =
            parseLegacy(readFixture(fixture), FTPFilenameEncoding::latin1, captured, *utc);
        ASSERT_EQ(entries.size(), 9u) << fixture;
        // Points into entries, which is neither changed nor moved while the map is in use.
        std::map<std::string, const RemoteEntry*> byName;
        for (const RemoteEntry& entry : entries)
            byName[entry.name()] = &entry;
        // A name read wrongly into a copy of another would leave fewer than nine keys.
        ASSERT_EQ(byName.size(), 9u);
        EXPECT_EQ(byName["latest"]->kind(), EntryKind::symbolicLink) << fixture;
        EXPECT_EQ(byName["Projects"]->kind(), EntryKind::directory) << fixture;
        EXPECT_EQ(byName["sticky"]->mode, 01777) << fixture;
        EXPECT_EQ(byName["big.bin"]->size(), 5000) << fixture;
        EXPECT_EQ(byName["big.bin"]->mode, 0755) << fixture;
        EXPECT_EQ(byName["latin\u00e9"]->wireName, bytesOf("latin\xe9")) << fixture;
        // Looks the name up without adding it, as operator[] would. Both inner spaces have to
        // survive the parsing.
        ASSERT_TRUE(byName.count("two  spaces.txt")) << fixture;
        EXPECT_EQ(byName["notes.txt"]->legacyModifiedDate, wallTime(2019, 1, 5, 0, 0, 0));
        EXPECT_EQ(byName["notes.txt"]->legacyModifiedHasTime, false);
        EXPECT_EQ(byName[".hidden"]->legacyModifiedDate, wallTime(2026, 12, 18, 23, 5, 0));
    }
}

// The hand-written matcher reads each line as the regular expressions do,
// down to where their backtracking and line terminators put the fields.
TEST(LegacyLineMatcher, ReadsEveryLineAsThePatternsDo) {
    // The table holds no expected readings, because the patterns supply them. A line can be added
    // without working out its fields, and lines that a listing refuses, such as the crw one, are
    // just as useful. Many rows differ from a valid line by one digit, blank or terminator, where
    // a hand-written scan is most likely to part from the patterns.
    const std::string lines[] = {
        "-rw-r--r--    1 owner    group        1234 Mar  5 14:07 plain.txt",
        "drwxr-xr-x+ 12 o g 0 Dec 31 2023 two  spaces",
        "lrwxrwxrwx. 1 o g 7 Jan 1 1:05 link -> target",
        "-rw-r--r-- 1 o g 1 Feb 29 12345 name",
        "-rw-r--r-- 1 o g 1 Feb 29 2024  leading space",
        "-rw-r--r-- 1 o g 1 Feb 29 2024 ",
        "-rw-r--r-- 1 o g 1 Feb 29 2024\tname",
        "-rw-r--r-- 1 o g 1 Feb 123 2024 name",
        "-rw-r--r-- 1 o g 1 feb 1 2024 name",
        "-rw-r--r-- 1 owner 1234 Mar 5 14:07 no group",
        "-rw-r--r-- 1 o g 1 Mar 5 14:7 name",
        "-rw-r--r-- 1 o g 1 Mar 5 114:07 name",
        "-rw-r--r-- 1 o g 1 Mar 5 14:07 name\x85",
        "-rw-r--r-- 1 o g 1 Mar 5 14:07 na\x85me",
        "-rw-r--r-- 1 o g 1 Mar 5 14:07 name\x0b",
        "-rw-r--r-- 1 o g 1 Mar 5 14:07 name\x0c\x0c",
        "-rw-r--r-- 1 o g 1 Mar 5 14:07 name\r",
        "-rw-r--r-- 1 o g 1 Mar 5 14:07 \x85",
        "-rw-r--r-- 1 o\x0bwn g\x85 1 Mar 5 14:07 name\xe9",
        "-rw-r--r--- 1 o g 1 Mar 5 14:07 name",
        "-rw-r--r--@\t1\to\tg\t1\tMar\t5\t2020 tabs",
        "crw-r--r-- 1 o g 1 Mar 5 14:07 device",
        "03-05-24  02:07PM       <DIR>          folder",
        "03/05/2024 2:07am 1234 file name",
        "03-05-24  12:00Pm   <dir>   folder",
        "03-05-24 02:07PM <DIR>   ",
        "03-05-24 02:07PM <DIR> ",
        "03-05-24 02:07PM <DIR>  \x85",
        "03-05-24 02:07PM <DIR>  \x85x",
        "03-05-24 02:07PM 12 \x85",
        "03-05-245 02:07PM 12 name",
        "03-05-2024 002:07PM 12 name",
        "03-05-24 02:7PM 12 name",
        "03-05-24 02:07 PM 12 name",
        "03-05-24 02:07PM 12abc name",
        "3-05-24 02:07PM 12 name",
        "",
        "total 12",
    };
    reference::Matcher patterns;
    for (const std::string& line : lines)
        EXPECT_TRUE(reference::sameReading(matchLegacyLine(line), patterns.match(line))) << line;
}

TEST(NameListing, ReadsBareNames) {
    const auto entries =
        parseNames("./a.txt\r\n./.\r\n..\r\n\n.\nb c \ncaf\xe9\n", FTPFilenameEncoding::latin1);
    // Three names remain out of seven lines. A leading "./" is removed first, so "./." counts as
    // the folder itself and is dropped together with "..", "." and the empty line. The space at
    // the end of "b c " is part of the name.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name(), "a.txt");
    EXPECT_EQ(entries[1].name(), "b c ");
    EXPECT_EQ(entries[2].name(), "caf\u00e9");
    for (const RemoteEntry& entry : entries) {
        EXPECT_EQ(entry.kind(), EntryKind::unknown);
        // A bare name says nothing about kind, size or date, so the entry is marked and those
        // fields stay empty.
        EXPECT_EQ(entry.namesOnly, true);
        // Expected on each entry here, even a.txt, whose text and bytes agree.
        EXPECT_TRUE(entry.wireName);
        EXPECT_FALSE(entry.size() || entry.mode || entry.legacyModifiedDate || entry.modified());
    }
    // The bytes are those after the "./" prefix, not the whole line.
    EXPECT_EQ(entries[0].wireName, bytesOf("a.txt"));
    EXPECT_EQ(entries[2].wireName, bytesOf("caf\xe9"));

    const auto captured = parseNames(readFixture("proftpd-nlst.txt"), FTPFilenameEncoding::utf8);
    EXPECT_EQ(captured.size(), 8u);
}

TEST(NameListing, RefusesWholeReply) {
    const struct {
        std::string reply;
        // "./" has no name left once the prefix is gone, and a slash further in would lead into
        // another folder. "./a" becomes a second "a", so the reply counts as malformed, just as a
        // LIST reply with a repeated name does.
        Case error;
    } cases[] = {
        {"a\n./\n", Case::unsafeName},
        {"a\nsub/file\n", Case::unsafeName},
        {"a\n\r\n", Case::unsafeName},
        {"a\n./a\n", Case::malformedListing},
        {std::string(listingByteLimit + 1, '\n'), Case::listingTooLarge},
    };
    // Only the start of a reply is printed on failure, since the last one is longer than
    // listingByteLimit.
    for (const auto& c : cases)
        EXPECT_EQ(thrownCase([&] { parseNames(c.reply, FTPFilenameEncoding::automatic); }), c.error)
            << c.reply.substr(0, 20);
}

} // namespace
} // namespace tervalane::DirectoryListing
