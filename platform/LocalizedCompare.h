#pragma once

#include <compare>
#include <string_view>

namespace tervalane::unicode {

// The order in which the file manager sorts names: the user's locale, case
// after letters, runs of digits by their value ("Item 2" before "Item 10").
// Equal only for texts the collation cannot tell apart.
std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b);

} // namespace tervalane::unicode
