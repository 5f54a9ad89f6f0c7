/*
 * Tests the rules that decide whether transfers may run side by side and whether a failed one is
 * tried again. Destinations are reduced to folded host and folder names, and two collide when the
 * hosts match and one folder path is the beginning of the other. Retry delays depend on the error,
 * the attempt number and the allowed maximum, with no delay meaning no retry.
 */
#include "transfer/core/TransferAdmission.h"
#include "transport/TervalaneError.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace tervalane::TransferAdmission {
namespace {

using Components = std::vector<std::string>;

Destination key(const char* host, Components path) {
    return Destination(host, RemotePath(std::move(path)));
}

TEST(TransferAdmission, DestinationKeysFoldHostAndFolderNames) {
    EXPECT_EQ(key("FTP.Example.COM.", {}).host, "ftp.example.com");
    // Dots are stripped from both ends only, so the inner one stays; a host made of dots alone
    // becomes empty.
    EXPECT_EQ(key("..a.b..", {}).host, "a.b");
    EXPECT_EQ(key("...", {}).host, "");

    // Case, accents and character width all disappear in folding. The accented e is given both as
    // one character and as a letter with a combining mark, and both must end as "cafe".
    const Components folded{"cafe", "abc", "\u30AB"};
    const Components spellings[] = {
        {"CAFE", "ABC", "\u30AB"},
        {"caf\u00E9", "\uFF21\uFF22\uFF23", "\uFF76"},
        {"Cafe\u0301", "abc", "\u30AB"},
    };
    for (const Components& path : spellings)
        EXPECT_EQ(key("h", path).path, folded) << path[0];
    EXPECT_TRUE(key("h", {}).path.empty());
}

// Comparison goes by whole names, so "photos" does not collide with "photo" although the text
// begins alike. An empty path is the root and contains every folder on its host.
TEST(TransferAdmission, DestinationsCollideWhenOneFolderContainsTheOther) {
    struct Case {
        Components a;
        Components b;
        bool collide;
    } cases[] = {
        {{"Photos"}, {"photos"}, true},
        {{}, {"any", "folder"}, true},
        {{"photos", "2024"}, {"PHOTOS"}, true},
        {{"photos", "2024"}, {"photos", "2023"}, false},
        {{"photos"}, {"photo"}, false},
        // The angstrom sign is canonically the letter with a ring.
        {{"\u212B"}, {"a"}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(collide(key("h", c.a), key("h", c.b)), c.collide)
            << ::testing::PrintToString(c.a);
        // The same pair in reverse, since the result must not depend on which transfer came first.
        EXPECT_EQ(collide(key("h", c.b), key("h", c.a)), c.collide);
    }
    EXPECT_FALSE(collide(key("one.example", {"a"}), key("two.example", {"a"})));
    EXPECT_TRUE(collide(key("Host.", {"a"}), key("host", {"a", "b"})));
}

// Attempts count from zero and the delay is 2 to the power of attempt + 1, capped at 120: attempt
// 5 gives 64, while attempt 6 would give 128 and gets 120. Retrying stops once the attempt reaches
// the maximum, or 10 even if the maximum is 50. The reply matters too: code 7 is retried with
// reply 0 but not with 550, and code 8 with 450 but not with 530.
TEST(TransferAdmission, RetriesOnlyTransientNetworkFailures) {
    struct Case {
        std::int64_t code;
        std::int64_t reply;
        std::int64_t attempt;
        std::int64_t maximum;
        std::optional<std::int64_t> delay;
    } cases[] = {
        {28, 0, 0, 10, 2},
        {28, 0, 1, 10, 4},
        {28, 0, 5, 10, 64},
        {28, 0, 6, 10, 120},
        {28, 0, 9, 10, 120},
        {28, 0, 9, 50, 120},
        {28, 0, 10, 50, std::nullopt},
        {28, 0, 4, 5, 32},
        {28, 0, 5, 5, std::nullopt},
        {28, 0, 0, 0, std::nullopt},
        {28, 0, 0, -3, std::nullopt},
        {28, 0, -1, 5, std::nullopt},
        {6, 0, 0, 5, 2},
        {7, 0, 0, 5, 2},
        {52, 0, 0, 5, 2},
        {55, 0, 0, 5, 2},
        {56, 0, 0, 5, 2},
        {7, 550, 0, 5, std::nullopt},
        {28, 500, 0, 5, std::nullopt},
        {8, 421, 0, 5, 2},
        {8, 425, 0, 5, 2},
        {8, 426, 1, 5, 4},
        {8, 450, 0, 5, 2},
        {8, 451, 0, 5, 2},
        {8, 530, 0, 5, std::nullopt},
        {9, 0, 0, 5, std::nullopt},
        {67, 430, 0, 5, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(retryDelay(TervalaneError::network(c.code, c.reply), c.attempt, c.maximum),
                  c.delay)
            << c.code << " " << c.reply << " attempt " << c.attempt << " of " << c.maximum;

    // Failures outside the network kind get no delay even on the first attempt, and neither does
    // an exception that is not a TervalaneError.
    EXPECT_EQ(retryDelay(TervalaneError::localIO(5), 0, 5), std::nullopt);
    EXPECT_EQ(retryDelay(TervalaneError(TervalaneError::Case::cancelled), 0, 5), std::nullopt);
    EXPECT_EQ(retryDelay(TervalaneError(TervalaneError::Case::sshHostKeyMismatch), 0, 5),
              std::nullopt);
    EXPECT_EQ(retryDelay(std::runtime_error("other"), 0, 5), std::nullopt);
}

} // namespace
} // namespace tervalane::TransferAdmission
