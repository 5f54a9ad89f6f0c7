#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex {

constexpr std::size_t halvexSha256Size = 32;

// Writes the SHA-256 digest of `length` input bytes to `output` (32 bytes).
// 0 on success; -1 for a null pointer or a length outside 1 to 2,147,483,647
// (there is no digest of empty input here); -2 when the digest fails.
std::int32_t halvex_sha256(const void* input, std::size_t length, std::uint8_t* output) noexcept;

} // namespace halvex
