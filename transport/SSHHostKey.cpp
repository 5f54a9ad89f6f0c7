/*
 * Builds host-key records from a fingerprint and an optional algorithm name, and reads that name
 * out of a raw key blob. New records and blob names pass the same name check, while stored values
 * are taken as they are.
 */
#include "transport/SSHHostKey.h"

#include "transport/SSHCredentials.h"
#include "transport/TervalaneError.h"

namespace tervalane {

namespace {

constexpr std::size_t maximumAlgorithmBytes = 128;

bool printableName(std::string_view text) {
    if (text.empty() || text.size() > maximumAlgorithmBytes)
        return false;
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 33 || static_cast<unsigned char>(c) > 126)
            return false;
    return true;
}

[[noreturn]] void unknownKey() {
    throw TervalaneError(TervalaneError::Case::unknownHostKey);
}

} // namespace

SSHHostKey::SSHHostKey(std::string_view fingerprint, std::optional<std::string> algorithm) {
    if (algorithm && !printableName(*algorithm))
        unknownKey();
    fingerprint_ = SSHCredentials::normalizedFingerprint(fingerprint);
    algorithm_ = std::move(algorithm);
}

SSHHostKey SSHHostKey::decoded(std::string fingerprint, std::optional<std::string> algorithm) {
    SSHHostKey key;
    key.fingerprint_ = std::move(fingerprint);
    key.algorithm_ = std::move(algorithm);
    return key;
}

std::string SSHHostKey::algorithm(const Bytes& keyBlob) {
    // A length-prefixed string: four bytes of big-endian length, then the name.
    std::uint64_t length = 0;
    // Bytes 0, 0, 0, 11 give length 11, so the blob needs at least 15 bytes. A blob under four
    // bytes ends the loop early and is refused by the size check.
    for (std::size_t i = 0; i < 4 && i < keyBlob.size(); ++i)
        length = length << 8 | keyBlob[i];
    if (length < 1 || length > maximumAlgorithmBytes || keyBlob.size() < length + 4)
        unknownKey();
    const std::string name(keyBlob.begin() + 4, keyBlob.begin() + 4 + static_cast<long>(length));
    if (!printableName(name))
        unknownKey();
    return name;
}

std::string SSHHostKey::displayFingerprint() const {
    // Without a "=" find gives npos and the whole text is kept, as can happen with stored values.
    return "SHA256:" + fingerprint_.substr(0, fingerprint_.find('='));
}

} // namespace tervalane
