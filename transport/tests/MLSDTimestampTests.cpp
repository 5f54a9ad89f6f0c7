/*
 * Checks how a 14-digit UTC timestamp with an optional fraction is judged valid, turned into a
 * date and given a precision. Text that breaks the rules yields no value instead of an exception.
 * The last test goes through RemoteEntry, which applies the same functions to its stored text and
 * can show a second, older kind of date when they give nothing.
 */
#include "transport/MLSDTimestamp.h"
#include "transport/RemoteEntry.h"

#include <gtest/gtest.h>
#include <string_view>

namespace tervalane::DirectoryListing {
namespace {

TEST(MLSDTimestamp, Validity) {
    // 2000 is a leap year because 400 divides it, while 1900 is not. Years run from 0001 to 9999,
    // so 0000 fails. Second 60 passes at 23:59:60 but 61 does not. The rows with a plus sign or a
    // final letter in place of a digit are 14 characters long, so a length check alone would let
    // them through.
    const struct {
        std::string_view text;
        bool valid;
    } cases[] = {
        {"20240101000000", true},
        {"20240101000000.123", true},
        {"20241231235960", true}, // leap second
        {"20000229120000", true},
        {"20240229120000", true},
        {"00010101000000", true},
        {"99991231235959.9", true},
        {"20240101000000.", false},
        {"2024010100000", false},
        {"20240101000000Z", false},
        {"20240101000000.1a", false},
        {"20241301000000", false},
        {"20240001000000", false},
        {"20240100000000", false},
        {"20240431000000", false},
        {"20240101240000", false},
        {"20240101236000", false},
        {"20240101000061", false},
        {"00000101000000", false},
        {"19000229000000", false},
        {"20230229120000", false},
        {"2024010100000a", false},
        {"+2024010100000", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validTimestamp(c.text), c.valid) << c.text;
}

TEST(MLSDTimestamp, Date) {
    // 1704067200 is 19,723 days of 86,400 seconds. The fractions .5 and .25 are exact in binary,
    // so the dates can be compared for equality.
    const struct {
        std::string_view text;
        std::optional<double> unixSeconds;
    } cases[] = {
        {"19700101000000", 0.0},
        {"20240101000000", 1704067200.0},
        {"20240101000000.5", 1704067200.5},
        {"20240101000000.25", 1704067200.25},
        // Second 60 is the first second of the next minute.
        {"20231231235960", 1704067200.0},
        // Proleptic Gregorian before 1970 and before 1582.
        {"19691231235959", -1.0},
        {"00010101000000", -62135596800.0},
        {"20230229000000", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Date> date = modificationDate(c.text);
        EXPECT_EQ(date, c.unixSeconds ? std::optional(Date::fromUnixSeconds(*c.unixSeconds))
                                      : std::nullopt)
            << c.text;
    }
}

TEST(MLSDTimestamp, Precision) {
    // The precision is ten to the power of minus the number of fraction digits: `.123` has three,
    // hence 0.001. Zeros at the end of the seconds do not make it coarser.
    EXPECT_EQ(modificationPrecision("20240101000000"), 1.0);
    EXPECT_EQ(modificationPrecision("20240101000000.5"), 0.1);
    EXPECT_EQ(modificationPrecision("20240101000000.123"), 0.001);
    EXPECT_EQ(modificationPrecision("20240101000000."), std::nullopt);
    EXPECT_EQ(modificationPrecision("20241301000000"), std::nullopt);
    // So many digits that the resolution underflows to zero.
    EXPECT_EQ(modificationPrecision("20240101000000." + std::string(400, '7')), std::nullopt);
}

TEST(MLSDTimestamp, EntryDates) {
    const Date legacy = Date::fromUnixSeconds(100);
    // Each entry gets the same LIST date of 100 seconds, far from the MLSD times, so the date
    // shown tells which source was used.
    const auto entry = [&](std::optional<std::string> modified) {
        RemoteEntry made("a", EntryKind::file, 1, std::move(modified));
        made.legacyModifiedDate = legacy;
        return made;
    };
    EXPECT_EQ(entry("20240101000000").modifiedPrecision(), 1.0);
    EXPECT_EQ(entry("20240101000000.5").modifiedPrecision(), 0.1);
    // A readable MLSD time wins although the LIST date is set as well.
    EXPECT_EQ(entry("20240101000000.5").displayModifiedDate(), Date::fromUnixSeconds(1704067200.5));
    // An unreadable MLSD time gives no date; what is shown falls back to the LIST date.
    const RemoteEntry invalid = entry("2024");
    EXPECT_EQ(invalid.modifiedDate(), std::nullopt);
    EXPECT_EQ(invalid.modifiedPrecision(), std::nullopt);
    EXPECT_EQ(invalid.displayModifiedDate(), legacy);
    EXPECT_EQ(entry(std::nullopt).displayModifiedDate(), legacy);
}

} // namespace
} // namespace tervalane::DirectoryListing
