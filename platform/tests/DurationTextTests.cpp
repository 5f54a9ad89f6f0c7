/*
 * Checks how whole seconds turn into short English text, with a table that runs from zero to ten
 * years' worth of days.
 */
#include "platform/DurationText.h"

#include <gtest/gtest.h>

namespace tervalane::platform {
namespace {

TEST(DurationText, ShowsTheFirstTwoUnitsThatAreNotZero) {
    // 7322 is 2 hours, 2 minutes and 2 seconds: the third unit is dropped.
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "0 sec"},
        {1, "1 sec"},
        {59, "59 sec"},
        {60, "1 min"},
        {3599, "59 min, 59 sec"},
        {3601, "1 hr, 1 sec"},
        {7322, "2 hr, 2 min"},
        {86400, "1 day"},
        {90061, "1 day, 1 hr"},
        {86460, "1 day, 1 min"},
        {315'360'000, "3,650 days"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(abbreviatedDuration(seconds, "en"), text) << seconds;
}

} // namespace
} // namespace tervalane::platform
