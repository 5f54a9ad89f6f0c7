#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tervalane::RemoteMode {

// A change of some permission bits: those in mask take the values in bits,
// all others keep the item's own.
struct Edit {
    std::int64_t mask = 0;
    std::int64_t bits = 0;

    // mask within 1...07777 and no bit of bits outside it.
    bool isValid() const;
    // The mode an item of the given mode gets.
    std::int64_t applied(std::int64_t mode) const;

    friend bool operator==(const Edit&, const Edit&) = default;
};

// Reads the nine permission characters of a Unix long listing line (the
// ones after the type character). Absent unless there are exactly nine and
// each is "-" or the letter its position allows; the result holds only the
// twelve permission bits, never file-type bits.
std::optional<std::int64_t> parseSymbols(std::span<const std::uint8_t> symbols);

} // namespace tervalane::RemoteMode
