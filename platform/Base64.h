#pragma once

#include "platform/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace tervalane::base64 {

// Standard Base64 (RFC 4648 alphabet with "+" and "/"), padded, no line breaks.
std::string encode(const Bytes& bytes);

// The URL- and file-name-safe alphabet ("-" and "_"), unpadded (RFC 4648
// section 5), as OAuth and PKCE values are written.
std::string encodeURL(const Bytes& bytes);

enum class Decoding {
    // Padding required, no white space or other characters, and unused bits of
    // the last character must be zero, so every accepted text is the one
    // encode() would write.
    strict,
    // As strict, but white space anywhere is skipped and unused bits are
    // ignored, as readers of wrapped Base64 in documents accept.
    tolerant,
};

std::optional<Bytes> decode(std::string_view text, Decoding decoding = Decoding::strict);

} // namespace tervalane::base64
