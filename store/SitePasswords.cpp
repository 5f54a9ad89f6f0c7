/*
 * Derives the keyring account name for a site's password and checks that a password is acceptable.
 * The account is a hash over the sign-in identity, so changing the field order, separators or
 * letter case makes passwords already stored unreachable.
 */
#include "store/SitePasswords.h"

#include "kit/HalvexSecurityError.h"
#include "kit/HalvexSha256.h"
#include "platform/Unicode.h"
#include "transport/TervalaneError.h"

#include <array>
#include <string>

namespace tervalane::sitePasswords {

std::string account(const Uuid& id, std::string_view protocolText, std::string_view host,
                    std::int64_t port, std::string_view username,
                    const std::optional<std::string_view>& sshFingerprint) {
    const std::string lowerHost = unicode::lowercased(host);
    const std::string decimalPort = std::to_string(port);
    std::string joined = id.text();
    for (std::string_view part :
         {protocolText, std::string_view(lowerHost), std::string_view(decimalPort), username}) {
        // The separator keeps neighbours apart: port 2 with user "1x" and port 21 with user "x"
        // would otherwise both join as "21x".
        joined += '\0';
        joined += part;
    }
    if (sshFingerprint) {
        joined += '\0';
        joined += *sshFingerprint;
    }
    std::array<std::uint8_t, halvex::halvexSha256Size> digest{};
    if (halvex::halvex_sha256(joined.data(), joined.size(), digest.data()) != 0)
        throw halvex::HalvexSecurityError::hashing();
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        // High half first: byte 0x3F becomes "3f".
        text += hex[byte >> 4];
        text += hex[byte & 0xF];
    }
    return text;
}

void checkPassword(std::string_view password) {
    if (password.empty() || password.size() > 4096)
        throw TervalaneError(TervalaneError::Case::invalidCredential);
    // Unsigned matters: as signed char, UTF-8 bytes from 0x80 up would be negative and fail the
    // test below.
    for (unsigned char byte : password)
        if (byte < 0x20 || byte == 0x7F)
            throw TervalaneError(TervalaneError::Case::invalidCredential);
}

} // namespace tervalane::sitePasswords
