/*
 * Checks that SecretText leaves no readable remains when it is assigned, moved from or destroyed.
 * The tests look at the raw memory behind the text, up to its full capacity or object size, since
 * comparing values would not show leftovers.
 */
#include "platform/SecretText.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <string>

namespace tervalane {
namespace {

const std::string longOld = "an old password that needs heap storage";
const std::string shortNew = "new";

// Whether any byte of the range is not zero.
bool keepsBytes(const char* begin, std::size_t size) {
    return std::any_of(begin, begin + size, [](char c) { return c != 0; });
}

TEST(SecretText, AssigningAShorterSecretWipesTheTailOfTheLongerOne) {
    for (const bool moving : {false, true}) {
        SecretText secret{std::string(longOld)};
        // Noted before the assignment, so that the old storage can be compared and inspected
        // afterwards.
        const char* buffer = secret.text().data();
        SecretText replacement{shortNew.c_str()};
        if (moving)
            secret = std::move(replacement);
        else
            secret = replacement;
        EXPECT_EQ(secret, shortNew);
        // The short text fits the buffer that held the long one, which is kept.
        ASSERT_EQ(secret.text().data(), buffer) << moving;
        // Starts after the three letters of the new text and covers the other 36 bytes that held
        // the old one.
        EXPECT_FALSE(keepsBytes(buffer + shortNew.size(), longOld.size() - shortNew.size()))
            << moving;
    }
}

// Strings this short usually live inside the string object, so a move copies the characters and
// may leave them in the source unless it is wiped.
TEST(SecretText, AMovedFromSecretKeepsNoneOfItsShortText) {
    std::string source = "pin-1234";
    SecretText taken(std::move(source));
    EXPECT_FALSE(keepsBytes(source.data(), source.capacity()));

    SecretText moved(std::move(taken));
    EXPECT_EQ(moved, "pin-1234");
    EXPECT_FALSE(keepsBytes(taken.text().data(), taken.text().capacity()));
}

TEST(SecretText, AGoneSecretLeavesItsStorageWiped) {
    // The test owns this memory, so it can still be examined once the object in it is destroyed.
    alignas(SecretText) unsigned char storage[sizeof(SecretText)];
    auto* secret = new (storage) SecretText("short-pw");
    std::destroy_at(secret);
    const std::string_view bytes(reinterpret_cast<const char*>(storage), sizeof storage);
    EXPECT_EQ(bytes.find("short"), std::string_view::npos);
}

} // namespace
} // namespace tervalane
