#include "kit/HalvexDiagnostics.h"

#include <gtest/gtest.h>
#include <regex>

using halvex::HalvexDiagnostics;

TEST(HalvexDiagnostics, KeepsTheNewestLinesWithTimeAndShortenedText) {
    HalvexDiagnostics& log = HalvexDiagnostics::shared();
    for (std::size_t i = 0; i <= HalvexDiagnostics::maximumLines; ++i)
        log.record("line " + std::to_string(i));
    // 8,192 characters of two bytes each, then one more.
    std::string twoByte;
    for (std::size_t i = 0; i <= HalvexDiagnostics::maximumCharacters; ++i)
        twoByte += "é";
    log.record(twoByte);

    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), HalvexDiagnostics::maximumLines);
    EXPECT_TRUE(lines.front().ends_with("  line 2")) << lines.front();
    EXPECT_TRUE(lines[lines.size() - 2].ends_with("  line 10000"));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines.back(), match,
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  (.*))")));
    EXPECT_EQ(match[1].str(), twoByte.substr(0, 2 * HalvexDiagnostics::maximumCharacters));
}
