/*
 * Computes a SHA-256 digest in one OpenSSL call, checking the arguments first and reporting by
 * return code.
 */
#include "kit/HalvexSha256.h"

#include <openssl/evp.h>

namespace halvex {

std::int32_t halvex_sha256(const void* input, std::size_t length, std::uint8_t* output) noexcept {
    constexpr std::size_t maximumLength = 2'147'483'647;
    if (!input || !output || length == 0 || length > maximumLength)
        return -1;
    unsigned int written = 0;
    // The size is compared too, so 0 promises a full 32 bytes.
    if (EVP_Digest(input, length, output, &written, EVP_sha256(), nullptr) != 1 ||
        written != halvexSha256Size)
        return -2;
    return 0;
}

} // namespace halvex
