#pragma once

#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Site passwords live in the keyring, never in the workspace database: one
// item per site under this service, its account derived from the site's
// sign-in identity so that a changed identity finds no password.
namespace tervalane::sitePasswords {

inline constexpr std::string_view service = "com.halvexsw.Tervalane.site-passwords";

// The 64 lower-case hexadecimal digits of the SHA-256 of the NUL-joined
// upper-case id, protocol text, lower-cased host, decimal port, user name and,
// for SFTP only (sshFingerprint given, possibly empty), the pinned fingerprint.
std::string account(const Uuid& id, std::string_view protocolText, std::string_view host,
                    std::int64_t port, std::string_view username,
                    const std::optional<std::string_view>& sshFingerprint);

// Not empty, at most 4096 UTF-8 bytes, no byte below 0x20 and no 0x7F, else
// TervalaneError::invalidCredential.
void checkPassword(std::string_view password);

} // namespace tervalane::sitePasswords
