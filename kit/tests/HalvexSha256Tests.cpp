/*
 * Compares the SHA-256 function with published digests and checks that bad arguments return -1 and
 * leave the output alone.
 */
#include "kit/HalvexSha256.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace halvex {
namespace {

// Two digits and the closing zero need three characters. The 02 in the format keeps leading zeros,
// so byte 10 becomes "0a" and the text always has two digits per byte.
std::string hex(const std::array<std::uint8_t, halvexSha256Size>& digest) {
    std::string text;
    char pair[3];
    for (auto byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

TEST(HalvexSha256, KnownAnswers) {
    // The messages differ in how they fill the 64-byte blocks. The second has 56 bytes, and with 9
    // more for padding and length it spills into another block. The million bytes are exactly
    // 15,625 blocks, so the padding needs a block to itself.
    const struct {
        std::string message;
        std::string digest;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, halvexSha256Size> digest{};
        ASSERT_EQ(halvex_sha256(c.message.data(), c.message.size(), digest.data()), 0);
        EXPECT_EQ(hex(digest), c.digest) << c.message.size();
    }
}

// An empty message counts as a bad argument here, although SHA-256 itself defines a digest for it.
TEST(HalvexSha256, RefusesBadArgumentsWithoutWriting) {
    const char input[] = "abc";
    std::array<std::uint8_t, halvexSha256Size> digest{};
    EXPECT_EQ(halvex_sha256(input, 0, digest.data()), -1);
    EXPECT_EQ(halvex_sha256(nullptr, 3, digest.data()), -1);
    EXPECT_EQ(halvex_sha256(input, 3, nullptr), -1);
    // Refused before the input is read, so the short buffer is never overrun.
    EXPECT_EQ(halvex_sha256(input, 2'147'483'648u, digest.data()), -1);
    EXPECT_EQ(digest, (std::array<std::uint8_t, halvexSha256Size>{}));
}

} // namespace
} // namespace halvex
