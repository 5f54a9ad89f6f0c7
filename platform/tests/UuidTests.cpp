/*
 * Checks that UUID text parses in either case and prints in upper case, and that random values
 * differ and carry the version 4 marks.
 */
#include "platform/Uuid.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

TEST(Uuid, WritesUpperCaseTextAndParsesEitherCase) {
    const auto parsed = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::parse(parsed->text()), parsed);
    // Apart from the empty text, each differs from the good one in a single way, such as lacking
    // hyphens or one digit.
    for (const std::string_view bad :
         {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
          "E621E1F8-C36C-495A-93FC_0C247A3E6E5F", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
}

TEST(Uuid, RandomValuesAreVersionFourAndDistinct) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    // Index 14 holds the version digit. Index 19 holds the variant, whose leading bits 10 allow
    // only 8, 9, A or B.
    EXPECT_EQ(a.text()[14], '4');
    EXPECT_NE(std::string_view("89AB").find(a.text()[19]), std::string_view::npos);
}

} // namespace
} // namespace tervalane
