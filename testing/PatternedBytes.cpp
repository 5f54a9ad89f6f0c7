/*
 * Fills a string with the top bytes of a 32-bit linear congruential generator, so the same count
 * and seed repeat the same bytes.
 */
#include "testing/PatternedBytes.h"

#include <cstdint>

namespace tervalane::testing {

std::string patternedBytes(std::size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

} // namespace tervalane::testing
