/*
 * Random bytes come from the kernel through one noexcept function that reports by code. The class
 * methods build on it: bytes turns a nonzero code into an exception, and base64URL encodes what
 * bytes returns.
 */
#include "kit/HalvexSecureRandom.h"

#include "kit/HalvexSecurityError.h"
#include "platform/Base64.h"

#include <cerrno>
#include <sys/random.h>

namespace halvex {

std::int32_t halvex_secure_random(void* buffer, std::size_t count) noexcept {
    if (!buffer || count == 0 || count > static_cast<std::size_t>(HalvexSecureRandom::maximumCount))
        return -1;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t filled = 0;
    // Requests over 256 bytes may be cut short by a signal; keep going.
    while (filled < count) {
        // A short read moves filled forward, so the next call asks only for the rest: 4096 wanted
        // and 256 delivered leaves 3840, written at offset 256.
        ssize_t got = getrandom(out + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        filled += static_cast<std::size_t>(got);
    }
    return 0;
}

std::vector<std::uint8_t> HalvexSecureRandom::bytes(std::ptrdiff_t count) {
    // Checked while still signed, because -1 cast to size_t would ask the vector for an enormous
    // size.
    if (count < 1 || count > maximumCount)
        throw HalvexSecurityError::invalidConfiguration();
    std::vector<std::uint8_t> result(static_cast<std::size_t>(count));
    if (std::int32_t code = halvex_secure_random(result.data(), result.size()); code != 0)
        throw HalvexSecurityError::random(code);
    return result;
}

std::string HalvexSecureRandom::base64URL(std::ptrdiff_t count) {
    return tervalane::base64::encodeURL(bytes(count));
}

} // namespace halvex
