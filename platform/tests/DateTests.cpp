/*
 * Checks the JSON coding of dates as plain numbers of seconds, and the typed readers of JSON
 * fields. For a date, an absent or null field gives an empty optional, while a value of the wrong
 * type throws.
 */
#include "platform/Date.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

TEST(Date, CodesSecondsSinceTheReferenceDate) {
    EXPECT_EQ(Date::fromUnixSeconds(978307200.0).secondsSinceReferenceDate(), 0.0);
    // A whole number of seconds is written without a fraction; nlohmann::json would dump a plain
    // double as 726000000.0.
    EXPECT_EQ(nlohmann::json(Date::fromSecondsSinceReferenceDate(726000000)).dump(), "726000000");
    EXPECT_EQ(nlohmann::json(Date::fromSecondsSinceReferenceDate(-0.5)).dump(), "-0.5");

    const auto object = nlohmann::json::parse(R"({"a": 12.25, "b": 3, "c": null, "d": "3"})");
    EXPECT_EQ(json::optionalDate(object, "a"), Date::fromSecondsSinceReferenceDate(12.25));
    EXPECT_EQ(json::optionalDate(object, "b"), Date::fromSecondsSinceReferenceDate(3));
    EXPECT_EQ(json::optionalDate(object, "c"), std::nullopt);
    EXPECT_EQ(json::optionalDate(object, "missing"), std::nullopt);
    EXPECT_THROW(json::optionalDate(object, "d"), json::DecodingError);
}

TEST(JsonCoding, RefusesValuesOfTheWrongType) {
    // The values are near misses: a fraction, 2^63, which is one more than a signed 64-bit integer
    // holds, 1 for true, and Base64 without its padding.
    const auto object = nlohmann::ordered_json::parse(
        R"({"int": 1.5, "big": 9223372036854775808, "bool": 1, "text": 4, "data": "Zg"})");
    EXPECT_THROW(json::optionalInt64(object, "int"), json::DecodingError);
    EXPECT_THROW(json::optionalInt64(object, "big"), json::DecodingError);
    EXPECT_THROW(json::optionalBool(object, "bool"), json::DecodingError);
    EXPECT_THROW(json::optionalString(object, "text"), json::DecodingError);
    EXPECT_THROW(json::optionalBytes(object, "data"), json::DecodingError);
    EXPECT_THROW(json::requiredString(object, "missing"), json::DecodingError);
    EXPECT_THROW(json::optionalString(nlohmann::ordered_json::array(), "x"), json::DecodingError);
}

} // namespace
} // namespace tervalane
