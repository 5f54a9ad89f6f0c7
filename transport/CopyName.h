#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The shared rule of copy names: base, " (", a number from 2, ")" and the
// extension, at most 255 UTF-8 bytes.
namespace tervalane::copyName {

inline constexpr int firstNumber = 2;
inline constexpr int lastNumber = 10001;
inline constexpr std::size_t maximumBytes = 255;

// Where the extension begins: at the last point, unless that point is the
// first or the last character, in which case there is no extension
// (std::string_view::npos). So ".profile" and "notes." keep their whole name
// as the base, and "archive.tar.gz" has the extension ".gz".
std::size_t extensionStart(std::string_view name);

// " (n)"
std::string numberSuffix(int number);

// The longest prefix of `base` of at most `room` bytes that ends on an
// extended grapheme cluster boundary; `base` must be well-formed UTF-8.
std::string_view wholeCharacterPrefix(std::string_view base, std::size_t room);

} // namespace tervalane::copyName
