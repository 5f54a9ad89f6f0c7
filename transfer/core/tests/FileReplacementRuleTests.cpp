/*
 * Checks the decision whether an incoming file may replace an existing one, and the lookup of a
 * rule by its title. The decision is tested as a table: a row holds a rule, two optional sizes,
 * two optional times and the expected answer, which is true, false or an exception. One loop runs
 * the rows, so a further case needs just a further row.
 */
#include "transfer/core/FileReplacementRule.h"
#include "transport/TervalaneError.h"

#include <gtest/gtest.h>
#include <variant>

namespace tervalane {
namespace {

using Rule = FileReplacementRule;
using Size = std::optional<std::int64_t>;
using Time = std::optional<Date>;

// One second apart, so that swapping the two turns a newer incoming file into an older one.
constexpr Date noon = Date::fromSecondsSinceReferenceDate(800'000'000);
constexpr Date secondLater = Date::fromSecondsSinceReferenceDate(800'000'001);
const std::monostate throws;

TEST(FileReplacementRule, PermitsDecidesByStrictlyNewerAndDifferentSize) {
    struct Case {
        Rule rule;
        Size incomingSize;
        Size existingSize;
        Time incomingTime;
        Time existingTime;
        std::variant<std::monostate, bool> expected;
    };
    // Missing data matters only if the answer depends on it. For the combined rule, sizes 10 and
    // 12 without times give true, since the difference is enough; sizes 12 and 12 with one time
    // missing throw, since only the times could still decide.
    const Case cases[] = {
        {Rule::always, {}, {}, {}, {}, true},
        {Rule::newer, 1, 1, noon, noon, false},
        {Rule::newer, 1, 1, secondLater, noon, true},
        {Rule::newer, 1, 1, noon, secondLater, false},
        {Rule::newer, 1, 2, {}, noon, throws},
        {Rule::newer, 1, 2, noon, {}, throws},
        {Rule::differentSize, 0, 0, secondLater, noon, false},
        {Rule::differentSize, 10, 12, {}, {}, true},
        {Rule::differentSize, {}, 12, secondLater, noon, throws},
        {Rule::differentSize, 10, {}, secondLater, noon, throws},
        // Every cell of the combined rule's table: newer, then the sizes.
        {Rule::newerOrDifferentSize, 10, 12, secondLater, noon, true},
        {Rule::newerOrDifferentSize, 12, 12, secondLater, noon, true},
        {Rule::newerOrDifferentSize, 12, {}, secondLater, noon, true},
        {Rule::newerOrDifferentSize, 10, 12, noon, secondLater, true},
        {Rule::newerOrDifferentSize, 12, 12, noon, secondLater, false},
        {Rule::newerOrDifferentSize, 12, 12, noon, noon, false},
        {Rule::newerOrDifferentSize, {}, 12, noon, secondLater, throws},
        {Rule::newerOrDifferentSize, 10, 12, {}, {}, true},
        {Rule::newerOrDifferentSize, 12, 12, {}, noon, throws},
        {Rule::newerOrDifferentSize, 12, 12, noon, {}, throws},
        {Rule::newerOrDifferentSize, {}, 12, {}, noon, throws},
    };
    for (const Case& c : cases) {
        // A missing size is shown as -1, which keeps it apart from the real size 0 in the table.
        SCOPED_TRACE(testing::Message()
                     << text(c.rule) << " " << c.incomingSize.value_or(-1) << "/"
                     << c.existingSize.value_or(-1) << " times " << c.incomingTime.has_value()
                     << c.existingTime.has_value());
        // Starts as monostate and stays so if permits throws before the assignment, which makes it
        // equal to the expected value "throws".
        std::variant<std::monostate, bool> outcome;
        try {
            outcome =
                permits(c.rule, c.incomingSize, c.existingSize, c.incomingTime, c.existingTime);
        } catch (const TervalaneError& error) {
            EXPECT_EQ(error.kind(), TervalaneError::Case::unknownComparison);
            EXPECT_EQ(error.description(), "The file comparison needs size or modification "
                                           "information that the server did not supply.");
        }
        EXPECT_EQ(outcome, c.expected);
    }
}

// The lookup is case-sensitive, and text that names no rule gives nullopt instead of an exception.
TEST(FileReplacementRule, OnlyTheExactTitleNamesARule) {
    EXPECT_EQ(fileReplacementRuleFromText("Replace If Newer"), Rule::newer);
    EXPECT_EQ(fileReplacementRuleFromText("replace if newer"), std::nullopt);
    EXPECT_EQ(fileReplacementRuleFromText("Skip"), std::nullopt);
}

} // namespace
} // namespace tervalane
