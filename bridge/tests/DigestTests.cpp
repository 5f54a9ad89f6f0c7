extern "C" {
#include "bridge/tvl_digest.h"
}

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

// The digest of the message as lowercase hex, fed in pieces of pieceSize bytes. The size must not
// be zero, or the loop would never advance. An empty message adds nothing between start and
// finish.
std::string hex(const std::string& message, size_t pieceSize) {
    TVLDigest digest;
    tvl_digest_start(&digest);
    for (size_t at = 0; at < message.size(); at += pieceSize)
        tvl_digest_add(&digest, message.data() + at, std::min(pieceSize, message.size() - at));
    unsigned char out[TVL_DIGEST_SIZE];
    tvl_digest_finish(&digest, out);
    std::string text;
    // Two digits and the terminator.
    char pair[3];
    for (unsigned char byte : out) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

} // namespace

// The published SHA-256 values, with messages around the block and padding
// boundaries, fed whole and in uneven pieces.
TEST(SessionDigest, MatchesSha256) {
    struct Case {
        std::string message;
        const char* expected;
    };
    // The 56-byte message leaves no room for the padding and length in its 64-byte block, and 64
    // bytes fill a block exactly; both need a further block.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.size());
        // Size plus one feeds everything in one call and stays above zero for the empty message.
        // Pieces of 63 straddle the block boundaries.
        for (size_t piece : {c.message.size() + 1, size_t{1}, size_t{63}}) {
            EXPECT_EQ(hex(c.message, piece), c.expected);
        }
    }
}
