/*
 * Applies permission edits and reads symbolic permissions into mode bits. parseSymbols looks up
 * each character in the table entry for its position and adds up the bits, so "rwsr-xr-x" gives
 * 04755.
 */
#include "transport/RemoteMode.h"

#include <array>

namespace tervalane::RemoteMode {

namespace {

struct Letter {
    std::uint8_t symbol;
    std::int64_t bits;
};

// Unused slots have the symbol 0 and match nothing, not even a 0 byte.
struct Position {
    std::array<Letter, 3> letters;
};

// Lower-case s and t include the execute bit, while S and T stand for the special bit alone: 04100
// against 04000.
constexpr std::array<Position, 9> positions{{
    {{{{'r', 0400}}}},
    {{{{'w', 0200}}}},
    {{{{'x', 0100}, {'s', 04100}, {'S', 04000}}}},
    {{{{'r', 040}}}},
    {{{{'w', 020}}}},
    {{{{'x', 010}, {'s', 02010}, {'S', 02000}}}},
    {{{{'r', 04}}}},
    {{{{'w', 02}}}},
    {{{{'x', 01}, {'t', 01001}, {'T', 01000}}}},
}};

} // namespace

bool Edit::isValid() const {
    return mask >= 1 && mask <= 07777 && (bits & ~mask) == 0;
}

std::int64_t Edit::applied(std::int64_t mode) const {
    // Mask 0111 with bits 0 turns 0755 into 0644; bits outside the mask, file-type bits included,
    // stay as they were.
    return (bits & mask) | (mode & ~mask);
}

std::optional<std::int64_t> parseSymbols(std::span<const std::uint8_t> symbols) {
    if (symbols.size() != positions.size())
        return std::nullopt;
    std::int64_t mode = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const std::uint8_t symbol = symbols[i];
        if (symbol == '-')
            continue;
        bool known = false;
        for (const Letter& letter : positions[i].letters) {
            if (letter.symbol != 0 && letter.symbol == symbol) {
                // The positions share no bits, so adding works like a bitwise or.
                mode += letter.bits;
                known = true;
                break;
            }
        }
        if (!known)
            return std::nullopt;
    }
    return mode;
}

} // namespace tervalane::RemoteMode
