#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tervalane::RemoteMode {

// Reads the nine permission characters of a Unix long listing line (the
// ones after the type character). Absent unless there are exactly nine and
// each is "-" or the letter its position allows; the result holds only the
// twelve permission bits, never file-type bits.
std::optional<std::int64_t> parseSymbols(std::span<const std::uint8_t> symbols);

} // namespace tervalane::RemoteMode
