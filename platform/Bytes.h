#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tervalane {

// Raw bytes as a server or the file system gives them, kept apart from text.
using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The text's own bytes, without a copy (for secrets, which must not be copied
// where nothing wipes them).
inline std::span<const std::uint8_t> byteView(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string_view textView(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace tervalane
