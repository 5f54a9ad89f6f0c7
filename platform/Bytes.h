#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tervalane {

// Raw bytes as a server or the file system gives them, kept apart from text.
using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline std::string_view textView(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace tervalane
