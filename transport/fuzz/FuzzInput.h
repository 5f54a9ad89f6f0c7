#pragma once

#include "transport/FTPFilenameEncoding.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tervalane::fuzz {

// Splits a fuzzer input into leading choice bytes and the reply that follows.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : bytes_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t take() {
        if (bytes_.empty())
            return 0;
        const auto byte = std::uint8_t(bytes_.front());
        bytes_.remove_prefix(1);
        return byte;
    }

    FTPFilenameEncoding encoding() {
        const auto& all = FTPFilenameEncoding::allCases();
        return all[take() % all.size()];
    }

    std::string_view rest() const { return bytes_; }

private:
    std::string_view bytes_;
};

// Stops the fuzzer when a property of the parsers' output does not hold.
inline void require(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace tervalane::fuzz
