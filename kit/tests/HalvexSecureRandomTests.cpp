/*
 * Checks the bounds of the secure random functions: 1 to 4096 bytes are served and other sizes
 * refused, by -1 from the free function and by an exception from the class. Random output has no
 * expected value, so the tests look at sizes, alphabet, untouched memory and the absence of
 * repeats.
 */
#include "kit/HalvexSecureRandom.h"
#include "kit/HalvexSecurityError.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>

namespace halvex {
namespace {

TEST(HalvexSecureRandom, FreeFunctionRefusesBadArgumentsWithoutTouchingTheBuffer) {
    for (std::size_t count : {0u, 1u, 32u, 4096u, 4097u})
        EXPECT_EQ(halvex_secure_random(nullptr, count), -1) << count;

    // One byte longer than the largest request and filled with a marker, so that a write after a
    // refusal, or past the 4096th byte, would show.
    std::vector<std::uint8_t> buffer(4097, 0xAB);
    for (std::size_t count : {0u, 4097u}) {
        EXPECT_EQ(halvex_secure_random(buffer.data(), count), -1) << count;
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0xAB; }));
    }

    EXPECT_EQ(halvex_secure_random(buffer.data(), 4096), 0);
    // The last byte is left out because it must keep the marker. That 4096 random bytes all equal
    // 0xAB is too unlikely to matter.
    EXPECT_FALSE(std::all_of(buffer.begin(), buffer.end() - 1, [](auto b) { return b == 0xAB; }));
    EXPECT_EQ(buffer.back(), 0xAB);
}

TEST(HalvexSecureRandom, BytesWithinBounds) {
    // The count is signed here, so negative values must be caught before they could turn into huge
    // sizes.
    for (std::ptrdiff_t count : {std::ptrdiff_t{0}, std::ptrdiff_t{-1}, std::ptrdiff_t{4097},
                                 std::numeric_limits<std::ptrdiff_t>::min()}) {
        try {
            HalvexSecureRandom::bytes(count);
            ADD_FAILURE() << "accepted " << count;
        } catch (const HalvexSecurityError& error) {
            EXPECT_EQ(error, HalvexSecurityError::invalidConfiguration()) << count;
        }
    }
    EXPECT_EQ(HalvexSecureRandom::bytes(1).size(), 1u);
    EXPECT_EQ(HalvexSecureRandom::bytes(4096).size(), 4096u);
    EXPECT_NE(HalvexSecureRandom::bytes(32), HalvexSecureRandom::bytes(32));
}

TEST(HalvexSecureRandom, Base64URLIsUnpaddedAndUrlSafe) {
    // Without padding, n bytes take 4n/3 characters, rounded up: 32 bytes give 42.67 and thus 43,
    // 4096 give 5462.
    const struct {
        std::ptrdiff_t count;
        std::size_t length;
    } cases[] = {{1, 2}, {2, 3}, {3, 4}, {32, 43}, {4096, 5462}};
    for (const auto& c : cases) {
        const std::string text = HalvexSecureRandom::base64URL(c.count);
        EXPECT_EQ(text.size(), c.length) << c.count;
        // 4096 bytes contain the values that standard Base64 writes as + and /.
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "0123456789-_"),
                  std::string::npos)
            << text;
    }
    EXPECT_THROW(HalvexSecureRandom::base64URL(0), HalvexSecurityError);
}

} // namespace
} // namespace halvex
