#pragma once

#include "platform/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace tervalane::base64 {

// Standard Base64 (RFC 4648 alphabet with "+" and "/"), padded, no line breaks.
std::string encode(const Bytes& bytes);

// Strict decoding: padding required, no white space or other characters, and
// unused bits of the last character must be zero, so every accepted text is
// the one encode() would write.
std::optional<Bytes> decode(std::string_view text);

} // namespace tervalane::base64
