/*
 * Wraps OpenSSL's EVP digest calls: the constructor starts a SHA-256 computation, update() feeds
 * it and hexadecimal() ends it. A failing step throws, so no text is returned for an incomplete
 * digest.
 */
#include "remote-edit/Sha256.h"

#include <array>
#include <stdexcept>

namespace tervalane::remoteEdit {

namespace {

[[noreturn]] void unavailable() {
    throw std::runtime_error("SHA-256 is unavailable");
}

} // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
        unavailable();
}

void Sha256::update(const unsigned char* bytes, std::size_t count) {
    if (EVP_DigestUpdate(context_.get(), bytes, count) != 1)
        unavailable();
}

std::string Sha256::hexadecimal() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1)
        unavailable();
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // SHA-256 sets length to 32, so only that part of the larger buffer is read.
    for (unsigned int at = 0; at < length; ++at) {
        // High four bits first: the byte 0xa7 becomes "a7".
        text += digits[digest[at] >> 4];
        text += digits[digest[at] & 0x0f];
    }
    return text;
}

} // namespace tervalane::remoteEdit
