#pragma once

#include <string>
#include <string_view>

// The steps that the kit's HTML-to-text conversions share. Texts are UTF-8.
namespace halvex::markup {

// Removes what "(?is)<(script|style)[^>]*>.*?</\1>" matches, with ICU's
// case-insensitive matching (which also folds U+017F to "s" and the "st"
// ligatures U+FB05 and U+FB06 to "st"), in time linear in the text: a reply
// full of unclosed openings would make the regular expression quadratic.
std::string withoutScriptAndStyleBlocks(std::string_view text);

// Replaces what "<[^>]*>" matches by `replacement`, in linear time.
std::string replacingTags(std::string_view text, std::string_view replacement);

// "&nbsp;", "&lt;", "&gt;", "&quot;", "&#39;", "&apos;" and last "&amp;",
// each over the whole text in that order, so text escaped twice keeps one
// level of escaping. No other entity is decoded.
std::string decodingBasicEntities(std::string_view text);

} // namespace halvex::markup
