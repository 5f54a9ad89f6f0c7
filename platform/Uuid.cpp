/*
 * Makes, reads and writes UUIDs, all by way of the same 16 octets. parse() and text() must agree
 * on where the hyphens stand, one counting characters and the other octets. Since text() writes
 * only upper case, parsing a lower-case text and writing it again changes its letters.
 */
#include "platform/Uuid.h"

#include "platform/AsciiCase.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>
#include <system_error>

namespace tervalane {

namespace {

constexpr std::string_view hexDigits = "0123456789ABCDEF";
// Character positions; they match the breaks before octets 4, 6, 8 and 10 in text().
constexpr std::array<std::size_t, 4> hyphenPositions{8, 13, 18, 23};

} // namespace

Uuid Uuid::random() {
    Octets octets;
    std::size_t filled = 0;
    // Goes on after a short read and retries after a signal, so every octet is filled before it is
    // used.
    while (filled < octets.size()) {
        const ssize_t got = getrandom(octets.data() + filled, octets.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    // Sets the upper half to version 4 and keeps the random lower half: 0xAB becomes 0x4B.
    octets[6] = static_cast<std::uint8_t>((octets[6] & 0x0F) | 0x40);
    // Sets the top two bits to 10, the RFC variant: 0xFF becomes 0xBF.
    octets[8] = static_cast<std::uint8_t>((octets[8] & 0x3F) | 0x80);
    return Uuid(octets);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // 32 digits and 4 hyphens make 36, so the loop fills exactly 16 octets and text[i + 1] stays
    // in range.
    if (text.size() != 36)
        return std::nullopt;
    Octets octets;
    std::size_t octet = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == hyphenPositions[0] || i == hyphenPositions[1] || i == hyphenPositions[2] ||
            i == hyphenPositions[3]) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        // Digit pairs never straddle a hyphen, as each group has an even number of digits.
        const int high = ascii::hexValue(text[i]);
        const int low = ascii::hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        octets[octet++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return Uuid(octets);
}

std::string Uuid::text() const {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < octets_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += hexDigits[octets_[i] >> 4];
        text += hexDigits[octets_[i] & 0x0F];
    }
    return text;
}

} // namespace tervalane
