/*
 * Builds the request URLs for update checks and notices, and reduces HTML messages to plain text.
 * plainText() runs a fixed chain: script and style blocks go, line-break tags become line feeds,
 * the remaining tags vanish, entities are decoded, and the lines are then trimmed and joined. The
 * helpers keep no state between calls apart from one compiled pattern.
 */
#include "kit/HalvexPublicFeeds.h"

#include "kit/HalvexFeedPolicy.h"
#include "kit/HalvexHTTPClient.h"
#include "kit/HalvexMarkup.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace halvex {

namespace {

// Compiled on first use and then shared; each call makes its own matcher, which holds the state of
// a search. A line ends at "<br>" or at a closing block tag such as "</p>", not at the opening
// one.
const icu::RegexPattern& lineBreakPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString(u"(?i)<br\\s*/?>|</(?:p|div|tr|li|h[1-6])>"), 0, where, status));
        // A constant pattern; failing here means ICU itself is broken.
        if (U_FAILURE(status))
            throw std::logic_error("line-break pattern does not compile");
        return compiled;
    }();
    return *pattern;
}

std::string withLineBreakTagsAsLineFeeds(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU matches on UTF-16, hence the conversion here and back. The matcher refers to this string
    // without copying it, so input must live as long as the matcher.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher(lineBreakPattern().matcher(input, status));
    if (U_FAILURE(status))
        throw std::bad_alloc();
    const icu::UnicodeString replaced = matcher->replaceAll(u"\n", status);
    if (U_FAILURE(status))
        throw std::bad_alloc();
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

// Blanks are the space separators (U+0020, U+00A0, U+3000 and the like).
bool isBlankOrTab(UChar32 scalar) {
    return scalar == '\t' || u_charType(scalar) == U_SPACE_SEPARATOR;
}

// Steps by whole characters, since U+00A0 takes two bytes in UTF-8 and U+3000 three; trimming
// bytes could cut a character in half.
std::string_view trimmedBlanksAndTabs(std::string_view line) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
    const auto length = static_cast<int32_t>(line.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 scalar;
        U8_NEXT(bytes, next, length, scalar);
        if (!isBlankOrTab(scalar))
            break;
        start = next;
    }
    int32_t end = length;
    // Stops at start, so a line of blanks only, already used up by the first loop, gives an empty
    // view.
    while (end > start) {
        int32_t previous = end;
        UChar32 scalar;
        U8_PREV(bytes, start, previous, scalar);
        if (!isBlankOrTab(scalar))
            break;
        end = previous;
    }
    return line.substr(std::size_t(start), std::size_t(end - start));
}

} // namespace

std::string HalvexPublicFeeds::updateURL(const std::string& product, const std::string& version,
                                         const std::string& systemVersion) {
    return HalvexHTTPClient::serviceURL(
        "/postback/versioncheck.php", {{"fullappname", product},
                                       {"appversion", version},
                                       {"sysplatform", std::string(HalvexFeedPolicy::platformName)},
                                       {"sysversion", systemVersion},
                                       {"activity", "0"},
                                       {"type", "normal"}});
}

std::string HalvexPublicFeeds::noticeURL(const std::string& product, const std::string& version,
                                         const std::string& systemVersion, bool appStore) {
    return HalvexHTTPClient::serviceURL("/postback/checkannouncements.php",
                                        {{"productsku", product},
                                         {"shortversion", version},
                                         {"osname", std::string(HalvexFeedPolicy::platformName)},
                                         {"osversion", systemVersion},
                                         {"activity", "0"},
                                         {"appstore", appStore ? "True" : "False"},
                                         {"setapp", "False"}});
}

std::string HalvexPublicFeeds::plainText(std::string_view html) {
    // The order matters. Removing tags first would leave script code behind as text and lose the
    // line breaks. Decoding comes last so that "&lt;b&gt;" survives as the visible text "<b>". For
    // example, "<p>A</p><p> B&amp;C</p>" ends as the lines "A" and "B&C".
    const std::string text = markup::decodingBasicEntities(markup::replacingTags(
        withLineBreakTagsAsLineFeeds(markup::withoutScriptAndStyleBlocks(html)), ""));
    std::string joined;
    for (std::size_t start = 0; start <= text.size();) {
        // Without a further line feed, find() gives npos and min() turns it into the text's size;
        // start then moves past the size and ends the loop.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line =
            trimmedBlanksAndTabs(std::string_view(text).substr(start, end - start));
        // Empty lines are dropped and a line feed is put only between kept ones, so "A", a blank
        // line and "B" become two lines.
        if (!line.empty()) {
            if (!joined.empty())
                joined += '\n';
            joined.append(line);
        }
        start = end + 1;
    }
    return std::string(tervalane::unicode::trimmed(joined));
}

} // namespace halvex
