/*
 * Runs tables of texts and stored preference values through StoredDate::parse and
 * StoredDate::legacyDate, and compares the Unix seconds, or the lack of a date, with what each row
 * expects. Both tests create a Berlin first, because texts without an offset and numbers counted
 * in local time depend on the zone.
 */
#include "kit/StoredDate.h"
#include "testing/ScopedEnvironment.h"

#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>

namespace halvex {
namespace {

using tervalane::Date;
using tervalane::platform::PropertyListDate;

// A time zone pinned for the test, with a daylight-saving gap on 2023-03-26.
struct Berlin {
    // tzset() makes the C library take up the new TZ value, so it has to follow the change.
    Berlin() {
        environment.set("TZ", "Europe/Berlin");
        tzset();
    }
    ~Berlin() { tzset(); }
    tervalane::testing::ScopedEnvironment environment;
};

// Midnight UTC of that day is 1,714,521,600, and nine and a half hours add 34,200.
constexpr double may1st0930Utc = 1'714'555'800;

TEST(StoredDate, ReadsTheTextsEitherConventionWrote) {
    Berlin zone;
    // An offset is subtracted to reach UTC: 23:30 at +14:00 is 09:30. That offset is still
    // accepted, +14:30 is not. On 2023-03-26 Berlin's clocks jump from 02:00 to 03:00, so 03:30 is
    // 01:30 UTC and 02:30 does not exist.
    const struct {
        const char* text;
        std::optional<double> unix;
    } cases[] = {
        {"2024-05-01T09:30:00Z", may1st0930Utc},
        {" 2024-05-01 09:30:00Z\n", may1st0930Utc},
        {"2024-05-01T11:30:00+02:00", may1st0930Utc},
        {"2024-05-01T00:30:00-09:00", may1st0930Utc},
        {"2024-05-01T23:30:00+14:00", may1st0930Utc},
        // Local time: summer time in Berlin is two hours ahead.
        {"2024-05-01 11:30:00", may1st0930Utc},
        {"2023-03-26 03:30:00", 1'679'794'200},
        {"2023-03-26 02:30:00", std::nullopt}, // in the gap
        {"2023-02-30 10:00:00Z", std::nullopt},
        {"2023-13-01T10:00:00Z", std::nullopt},
        {"2023-01-01T24:00:00Z", std::nullopt},
        {"2024-05-01T09:30:00+14:30", std::nullopt},
        {"2024-05-01T09:30:00+15:00", std::nullopt},
        {"2024-05-01T09:30:00+02:60", std::nullopt},
        {"2024-05-01T09:30:00.5Z", std::nullopt},
        {"2024-05-01", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = StoredDate::parse(c.text);
        // ASSERT leaves the test at the first mismatch, so *c.unix below is read only when it
        // holds a value.
        ASSERT_EQ(date.has_value(), c.unix.has_value());
        if (date) {
            EXPECT_EQ(date->unixSeconds(), *c.unix);
        }
    }
}

TEST(StoredDate, ReadsEveryFormALastCheckWasStoredIn) {
    Berlin zone;
    // Seconds since 1904 in local time; the offset is the zone's now.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Seconds east of UTC: 3600 in Berlin's winter, 7200 in its summer.
    const double offset = static_cast<double>(local.tm_gmtoff);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // 1970 began 2,082,844,800 seconds after 1904, so that number means local midnight on
    // 1970-01-01, which is -offset in Unix time, or -7200 in summer. Text is accepted as a number
    // or a date, but a number with a space before it is refused.
    const struct {
        const char* name;
        std::optional<HalvexPreferenceValue> value;
        std::optional<double> unix;
    } cases[] = {
        {"a date", HalvexPreferenceValue(PropertyListDate{700'000'000}),
         Date::fromSecondsSinceReferenceDate(700'000'000).unixSeconds()},
        {"a whole number", HalvexPreferenceValue(std::int64_t{2'082'844'800}), -offset},
        {"a real number", HalvexPreferenceValue(2'082'844'810.5), 10.5 - offset},
        {"a number as text", HalvexPreferenceValue("2082844800"), -offset},
        {"a date text", HalvexPreferenceValue("2024-05-01T09:30:00Z"), may1st0930Utc},
        {"other text", HalvexPreferenceValue("yesterday"), std::nullopt},
        {"a padded number", HalvexPreferenceValue(" 2082844800"), std::nullopt},
        {"a Boolean", HalvexPreferenceValue(true), std::nullopt},
        {"NaN", HalvexPreferenceValue(nan), std::nullopt},
        {"infinity", HalvexPreferenceValue(infinity), std::nullopt},
        {"NaN as text", HalvexPreferenceValue("nan"), std::nullopt},
        {"nothing", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto date = StoredDate::legacyDate(c.value);
        ASSERT_EQ(date.has_value(), c.unix.has_value());
        if (date) {
            EXPECT_EQ(date->unixSeconds(), *c.unix);
        }
    }
}

} // namespace
} // namespace halvex
