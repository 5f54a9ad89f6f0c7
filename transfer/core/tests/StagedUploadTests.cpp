/*
 * Tests the saved record of a staged upload without any server. They cover its JSON form, the
 * separate check that decides whether a loaded record may be finished, and the generator of stage
 * names. Loading checks only the presence and types of keys, so a record can load and still be
 * refused for finishing. The last test passes a generated name to that check, tying the two
 * together.
 */
#include "transfer/core/StagedUpload.h"
#include "transport/TervalaneError.h"

#include <gtest/gtest.h>
#include <optional>
#include <regex>

namespace tervalane {
namespace {

using Json = nlohmann::ordered_json;
using Case = TervalaneError::Case;

// The stage prefix followed by a lower-case version 4 UUID, the form the finishing check accepts.
// Cases below spoil one part of it at a time.
const std::string stage = ".tervalane-upload-3f2b8c1e-9d4a-4b6f-8e2d-1a7c5b9e0f13";

// Turns the outcome into a value that tables can compare: nullopt means finishable. Exceptions of
// other types are not caught and fail the test.
std::optional<Case> finishFailure(const StagedUpload& record) {
    try {
        record.checkFinishable();
    } catch (const TervalaneError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(StagedUploadRecord, WritesTheFourKeysInOrderAndReadsThemBackUnchecked) {
    const struct {
        StagedUpload record;
        std::string json;
    } cases[] = {
        {StagedUpload({"srv", "www"}, stage, "index.html", "fd01:2a"),
         R"({"parent":["srv","www"],"stage":")" + stage +
             R"(","target":"index.html","unique":"fd01:2a"})"},
        // Unidentified, in the root, with a stage name that is not ours: still loads.
        {StagedUpload({}, "not-a-stage", ".tervalane-x"),
         R"({"parent":[],"stage":"not-a-stage","target":".tervalane-x","unique":""})"},
    };
    for (const auto& [record, json] : cases) {
        // Comparing the dumped text fixes key order and spacing as well as values.
        EXPECT_EQ(Json(record).dump(), json);
        // Reads the literal text rather than the dump, so a mistake shared by writer and reader
        // cannot cancel itself out.
        const auto read = Json::parse(json).get<StagedUpload>();
        EXPECT_EQ(read.parent(), record.parent());
        EXPECT_EQ(read.stage(), record.stage());
        EXPECT_EQ(read.target(), record.target());
        EXPECT_EQ(read.unique(), record.unique());
    }
}

TEST(StagedUploadRecord, ReadingNeedsEveryKeyWithItsTypeAndIgnoresOthers) {
    // The extra "later" key must be skipped, so a record carrying additional keys still loads.
    EXPECT_EQ(Json::parse(R"({"later":1,"parent":["a"],"stage":"s","target":"t","unique":"u"})")
                  .get<StagedUpload>()
                  .unique(),
              "u");
    // Each text is valid JSON, so the expected error has to come from the conversion: a missing
    // key, a null, a wrong type, a wrong array element or a top level that is not an object. The
    // loop variable does not hide the namespace in json::DecodingError, since lookup before ::
    // ignores variables.
    for (const char* json : {
             R"({"parent":["a"],"stage":"s","target":"t"})",
             R"({"parent":["a"],"stage":"s","target":"t","unique":null})",
             R"({"stage":"s","target":"t","unique":"u"})",
             R"({"parent":"a","stage":"s","target":"t","unique":"u"})",
             R"({"parent":["a",1],"stage":"s","target":"t","unique":"u"})",
             R"({"parent":[],"stage":7,"target":"t","unique":"u"})",
             R"({"parent":[],"stage":"s","target":false,"unique":"u"})",
             R"(["a","s","t","u"])",
         })
        EXPECT_THROW(Json::parse(json).get<StagedUpload>(), json::DecodingError) << json;
}

// An empty unique value loads without complaint but is refused here, as are a stage without the
// full name form and a target carrying a reserved prefix. Path problems give unsafeName instead of
// invalidStage.
TEST(StagedUploadRecord, OnlyAnIdentifiedStageOfOursWithAVisibleTargetCanBeFinished) {
    // The deepest parent accepted: 255 names pass and 256 fail. With the target added, that is 256
    // path components against 257.
    const std::vector<std::string> deep(255, "d");
    const struct {
        StagedUpload record;
        std::optional<Case> failure;
    } cases[] = {
        {StagedUpload({"srv"}, stage, "index.html", "u1"), std::nullopt},
        {StagedUpload({}, stage, "index.html", "u1"), std::nullopt},
        {StagedUpload({"srv"}, stage, "index.html", ""), Case::invalidStage},
        {StagedUpload({"srv"}, ".tervalane-upload-", "index.html", "u1"), Case::invalidStage},
        {StagedUpload({"srv"}, ".tervalane-upload-not-a-uuid", "index.html", "u1"),
         Case::invalidStage},
        {StagedUpload({"srv"}, stage.substr(1), "index.html", "u1"), Case::invalidStage},
        {StagedUpload({"srv"}, stage, ".tervalane-partial-x", "u1"), Case::invalidStage},
        {StagedUpload({"srv", ".."}, stage, "index.html", "u1"), Case::unsafeName},
        {StagedUpload({"srv"}, stage, "a/b", "u1"), Case::unsafeName},
        {StagedUpload(deep, stage, "index.html", "u1"), std::nullopt},
        {StagedUpload(std::vector<std::string>(256, "d"), stage, "index.html", "u1"),
         Case::unsafeName},
    };
    for (const auto& [record, failure] : cases)
        EXPECT_EQ(finishFailure(record), failure)
            << record.parent().size() << " " << record.stage() << " " << record.target();
}

TEST(StagedUploadRecord, NewStageNamesAreOursLowerCaseAndUnique) {
    const std::string first = StagedUpload::newStageName();
    // The fixed 4 is the UUID version and [89ab] its variant; upper-case hex digits would not
    // match.
    EXPECT_TRUE(std::regex_match(
        first,
        std::regex(
            R"(\.tervalane-upload-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})")))
        << first;
    EXPECT_NE(first, StagedUpload::newStageName());
    // A new name must also satisfy the finishing check, otherwise uploads could create stages that
    // they may not publish.
    EXPECT_EQ(finishFailure(StagedUpload({}, first, "t", "u")), std::nullopt);
}

} // namespace
} // namespace tervalane
