#pragma once

#include <cstddef>
#include <memory>
#include <openssl/evp.h>
#include <string>

namespace tervalane::remoteEdit {

// SHA-256 fed block by block; the text form of working-copy digests.
class Sha256 {
public:
    Sha256();
    void update(const unsigned char* bytes, std::size_t count);
    // 64 lower-case hexadecimal digits; call once.
    std::string hexadecimal();

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

} // namespace tervalane::remoteEdit
