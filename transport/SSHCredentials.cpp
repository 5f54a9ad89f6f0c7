/*
 * Checks that at most one sign-in method is set and reduces the host fingerprint to a single
 * spelling, so that pins can be compared as plain strings.
 */
#include "transport/SSHCredentials.h"

#include "platform/Base64.h"
#include "platform/Unicode.h"
#include "transport/TervalaneError.h"

namespace tervalane {

namespace {

constexpr std::size_t digestBytes = 32;
// 32 bytes make 44 Base64 characters, the last of them "=", which leaves 43 without padding.
constexpr std::size_t unpaddedLength = 43;

} // namespace

SSHCredentials::SSHCredentials(std::string_view fingerprint, std::shared_ptr<const SSHKeyFile> key,
                               bool useAgent, SSHResponder responder)
    : key_(std::move(key)), useAgent_(useAgent), responder_(std::move(responder)) {
    // Zero is allowed and means the connection's password is used.
    const int methods = (key_ ? 1 : 0) + (useAgent_ ? 1 : 0) + (responder_ ? 1 : 0);
    if (methods > 1)
        throw TervalaneError(TervalaneError::Case::invalidCredential);
    pin_ = normalizedFingerprint(fingerprint);
}

std::string SSHCredentials::normalizedFingerprint(std::string_view text) {
    std::string candidate(unicode::trimmed(text));
    if (candidate.starts_with("SHA256:"))
        candidate.erase(0, 7);
    // Only a text of exactly 43 characters gets padding; other lengths go to the decoder
    // unchanged.
    if (candidate.size() == unpaddedLength)
        candidate += '=';
    // The strict decoder refuses other alphabets, missing padding and
    // non-zero unused bits, so only the canonical spelling passes.
    const std::optional<Bytes> digest = base64::decode(candidate);
    if (!digest || digest->size() != digestBytes || base64::encode(*digest) != candidate)
        throw TervalaneError(TervalaneError::Case::unknownHostKey);
    return candidate;
}

} // namespace tervalane
