#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halvex {

// Fills `buffer` with `count` bytes from the kernel's random generator.
// 0 on success; -1 for a null buffer or a count outside 1 to 4096 (the buffer
// is then untouched); otherwise the generator's errno.
std::int32_t halvex_secure_random(void* buffer, std::size_t count) noexcept;

class HalvexSecureRandom {
public:
    HalvexSecureRandom() = delete;

    static constexpr std::ptrdiff_t maximumCount = 4096;

    // Exactly `count` random bytes. Throws `HalvexSecurityError`:
    // `invalidConfiguration` for a count outside 1 to 4096, `random` with the
    // generator's code when it fails.
    static std::vector<std::uint8_t> bytes(std::ptrdiff_t count);
    // `count` fresh random bytes as unpadded Base64url (RFC 4648 section 5).
    static std::string base64URL(std::ptrdiff_t count);
};

} // namespace halvex
