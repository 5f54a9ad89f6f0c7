#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The text forms that XML property lists give their scalar values. Every
// writer throws PropertyListError (unwritable) for what its form cannot carry
// exactly; every parser returns nothing for text that is not in its form.
namespace tervalane::platform::propertylisttext {

// Appends the text with XML escapes; refuses invalid UTF-8 and characters
// that XML 1.0 cannot carry.
void appendEscaped(std::string& out, std::string_view text);

// "YYYY-MM-DDTHH:MM:SS[.fraction]Z" in UTC, for seconds since 2001-01-01.
std::string formatDate(double seconds);
std::optional<double> parseDate(std::string_view text);

// "nan", "+infinity", "-infinity" or the shortest decimal that reads back.
std::string formatReal(double real);
std::optional<double> parseReal(std::string_view text);
std::optional<std::int64_t> parseInteger(std::string_view text);

std::string_view trimmed(std::string_view text);

} // namespace tervalane::platform::propertylisttext
