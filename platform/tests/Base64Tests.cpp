/*
 * Checks Base64 with the standard and the URL alphabet, and decoding in its strict default and its
 * tolerant mode. Refused text decodes to an empty optional, which is not the same as the empty
 * bytes that empty text gives.
 */
#include "platform/Base64.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // RFC 4648, section 10.
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64::encode(bytesOf(plain)), encoded);
        EXPECT_EQ(base64::decode(encoded), bytesOf(plain)) << encoded;
    }
    // The bits of FB FF in groups of six are 62, 63 and, with two zero bits added, 60: "+", "/"
    // and "8", then one "=".
    EXPECT_EQ(base64::encode(Bytes{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, URLFormUsesItsOwnAlphabetWithoutPadding) {
    // FB EF BE is four groups of 62 and FF FF FF four of 63, the two values whose characters
    // differ between the alphabets.
    const std::pair<Bytes, std::string_view> vectors[] = {
        {Bytes{}, ""},
        {bytesOf("f"), "Zg"},
        {bytesOf("fo"), "Zm8"},
        {bytesOf("foo"), "Zm9v"},
        {Bytes{0xFB, 0xFF}, "-_8"},
        {Bytes{0xFB, 0xEF, 0xBE}, "----"},
        {Bytes{0xFF, 0xFF, 0xFF}, "____"},
    };
    for (const auto& [bytes, encoded] : vectors)
        EXPECT_EQ(base64::encodeURL(bytes), encoded);
}

TEST(Base64, RefusesEverythingButTheCanonicalPaddedForm) {
    // Zh== fails for its unused bits: h is 33, binary 100001, and only the top two bits belong to
    // the byte.
    for (const std::string_view text : {"Zg", "Zg=", "Zh==", "Zm9=", "Zm-v", "Zm_v", "Zm9v\n",
                                        " Zm9v", "Z===", "=Zm9", "Zg==Zg=="}) {
        EXPECT_FALSE(base64::decode(text)) << text;
    }
}

TEST(Base64, TolerantDecodingSkipsWhiteSpaceAndUnusedBits) {
    const std::pair<std::string_view, Bytes> accepted[] = {
        {"Zm9v\n", bytesOf("foo")},
        {"\t Zm9v\r\nYmFy\n", bytesOf("foobar")},
        {"Zg = =", bytesOf("f")},
        {"Zh==", bytesOf("f")},
        {"", Bytes{}},
    };
    for (const auto& [text, bytes] : accepted)
        EXPECT_EQ(base64::decode(text, base64::Decoding::tolerant), bytes) << text;
    // Wrong padding, the URL alphabet and data after the padding stay refused in tolerant mode
    // too.
    for (const std::string_view text : {"Zg", "Zg=", "Zm-v", "Z===", "Zg==Zg==", "Zg==\nZg=="})
        EXPECT_FALSE(base64::decode(text, base64::Decoding::tolerant)) << text;
}

} // namespace
} // namespace tervalane
