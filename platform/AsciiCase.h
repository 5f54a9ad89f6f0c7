#pragma once

#include <string>
#include <string_view>

// Case folding of the ASCII letters only, whatever the C locale says: for
// protocol texts such as host names, schemes and hexadecimal digits, where
// any other byte must pass through unchanged.
namespace tervalane::ascii {

constexpr char lowercase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    const char lower = lowercase(c);
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

inline std::string lowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = lowercase(c);
    return result;
}

} // namespace tervalane::ascii
