#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode helpers over ICU. Texts are UTF-8 in std::string; bytes that may not
// be UTF-8 arrive as std::string_view too and are checked before use.
namespace tervalane::unicode {

// Strict decoding: nothing for overlong forms, surrogates, values above
// U+10FFFF or truncated sequences.
std::optional<std::u32string> decodeUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

// Every ill-formed part becomes U+FFFD, one per maximal ill-formed subpart as
// the Unicode standard recommends.
std::string decodeUtf8WithReplacement(std::string_view bytes);

void appendUtf8(std::string& text, char32_t scalar);
std::string encodeUtf8(std::u32string_view scalars);

// General categories Cc (control) and Cf (format).
bool isControl(char32_t scalar);
bool isFormat(char32_t scalar);
// Well-formed UTF-8 with neither: a text that can stand as a name or a value
// without hiding or reordering anything.
bool isPrintableText(std::string_view text);
// The same, and 1 to maximumBytes bytes long.
bool isSizedPrintableText(std::string_view text, std::size_t maximumBytes);

// The White_Space property, and a text without white space at either end.
bool isWhiteSpace(char32_t scalar);
std::string_view trimmed(std::string_view text);

// Normalization Form C; ill-formed input is decoded with replacement first.
std::string nfc(std::string_view text);

// The platform's string equality: equal when canonically equivalent.
bool canonicallyEquivalent(std::string_view a, std::string_view b);
// Every well-formed text canonically equivalent to a well-formed `text`, the
// text itself included, in no particular order; none for ill-formed input or
// when there would be more than `limit` of them (or the marks to order are
// too many to count them cheaply).
std::optional<std::vector<std::string>> canonicalSpellings(std::string_view text,
                                                           std::size_t limit);

// The platform's folding with the case-, diacritic- and width-insensitive
// options: full-width and half-width forms become their ordinary forms,
// combining marks are dropped after canonical decomposition, and case is
// folded. The result is in Normalization Form C. Ill-formed input is decoded
// with replacement first.
std::string foldedCaseDiacriticsWidth(std::string_view text);

// Byte offsets of the extended grapheme cluster boundaries of a well-formed
// UTF-8 text, from 0 up to and including its length.
std::vector<std::size_t> graphemeBoundaries(std::string_view text);

// Full Unicode lower-casing, the same in every locale (no Turkish dotless i).
std::string lowercased(std::string_view text);

// The order of names people expect in a file manager: letter case ignored,
// runs of digits compared by their value, otherwise the user's locale.
// Negative, zero or positive as a sorts before, with or after b.
int localizedStandardCompare(std::string_view a, std::string_view b);

} // namespace tervalane::unicode
