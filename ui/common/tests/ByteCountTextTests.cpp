/*
 * Checks the text of byteCountText against literal strings, first under an English default locale
 * and then under a German one. The fixture swaps the process-wide default QLocale around each
 * test, because the function reads that default rather than taking a locale.
 */
#include "ui/common/ByteCountText.h"

#include <QLocale>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace tervalane {
namespace {

class ByteCountTextTest : public ::testing::Test {
protected:
    // previous_ is initialised before the body replaces the default, so it holds the locale to put
    // back.
    ByteCountTextTest() : previous_(QLocale()) { QLocale::setDefault(QLocale(QLocale::English)); }
    ~ByteCountTextTest() override { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

TEST_F(ByteCountTextTest, DecimalUnitsWithTheirPrecision) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        // Rounds up into the next unit instead of reading "1,000 KB".
        {999'500, "1 MB"},
        {1'500'000, "1.5 MB"},
        {1'000'000, "1 MB"},
        {1'234'567'890, "1.23 GB"},
        {2'000'000'000, "2 GB"},
        {5'500'000'000'000, "5.5 TB"},
        {-2048, "-2 KB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(byteCountText(row.bytes).toStdString(), row.text) << row.bytes;
}

TEST_F(ByteCountTextTest, NumbersFollowTheLocale) {
    // Overrides the fixture's English; its destructor still restores the locale from before the
    // test.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(byteCountText(1'500'000).toStdString(), "1,5 MB");
    EXPECT_EQ(byteCountText(1'250'000'000).toStdString(), "1,25 GB");
}

} // namespace
} // namespace tervalane
