#pragma once

#include <cstddef>
#include <string>

namespace tervalane::testing {

// Bytes that differ from position to position, so a shifted or repeated piece shows.
std::string patternedBytes(std::size_t count, unsigned seed = 1);

} // namespace tervalane::testing
