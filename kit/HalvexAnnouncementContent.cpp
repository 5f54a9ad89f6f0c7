/*
 * Reduces a notice's raw title to one line of plain text of limited length, and accepts a link
 * only when it is an https address on the maker's own host.
 */
#include "kit/HalvexAnnouncementContent.h"

#include "kit/HalvexMarkup.h"
#include "kit/HalvexWebsiteURL.h"
#include "platform/AsciiCase.h"
#include "platform/Unicode.h"
#include "platform/UrlParts.h"

#include <vector>

namespace halvex {

namespace {

std::string collapsedWhiteSpace(std::string_view text) {
    std::string out;
    std::string word;
    // The inner pass replaces malformed bytes first; the dereference relies on the strict decode
    // then having a value.
    const std::u32string scalars =
        *tervalane::unicode::decodeUtf8(tervalane::unicode::decodeUtf8WithReplacement(text));
    for (const char32_t scalar : scalars) {
        if (!tervalane::unicode::isWhiteSpace(scalar)) {
            tervalane::unicode::appendUtf8(word, scalar);
            continue;
        }
        if (!word.empty()) {
            if (!out.empty())
                out += ' ';
            out += word;
            word.clear();
        }
    }
    // The loop writes a word only when white space follows it, so the last one is added here.
    if (!word.empty()) {
        if (!out.empty())
            out += ' ';
        out += word;
    }
    return out;
}

} // namespace

std::string HalvexAnnouncementContent::title(std::string_view raw) {
    // Script blocks go first, or removing their tags would leave the code as text. Entities come
    // last, so "&lt;b&gt;" stays visible as "<b>" instead of being removed as a tag.
    const std::string cleaned = collapsedWhiteSpace(markup::decodingBasicEntities(
        markup::replacingTags(markup::withoutScriptAndStyleBlocks(raw), " ")));
    if (cleaned.empty())
        return std::string(fallbackTitle);
    const std::vector<std::size_t> boundaries = tervalane::unicode::graphemeBoundaries(cleaned);
    // The boundaries include both ends: 200 characters give 201 entries and pass whole, while 201
    // characters are cut at entry 200, the end of the 200th.
    if (boundaries.size() <= maximumTitleLength + 1)
        return cleaned;
    return cleaned.substr(0, boundaries[maximumTitleLength]);
}

std::optional<std::string> HalvexAnnouncementContent::trustedURL(std::string_view text) {
    const std::optional<std::string> domain = HalvexWebsiteURL::bareDomain();
    if (!domain)
        return std::nullopt;
    return trustedURL(text, *domain);
}

std::optional<std::string> HalvexAnnouncementContent::trustedURL(std::string_view text,
                                                                 std::string_view bareDomain) {
    const std::string_view trimmed = tervalane::unicode::trimmed(text);
    const std::optional<tervalane::UrlParts> parts = tervalane::UrlParts::parseReference(trimmed);
    if (!parts || tervalane::ascii::lowercased(parts->scheme) != "https" ||
        parts->percentEncodedUser || parts->percentEncodedPassword ||
        (parts->port && *parts->port != 443))
        return std::nullopt;
    const std::string host = tervalane::unicode::lowercased(parts->host);
    const std::string domain = tervalane::ascii::lowercased(bareDomain);
    // Without the empty test, an empty host would equal an empty domain.
    if (domain.empty() || (host != domain && host != "www." + domain))
        return std::nullopt;
    return std::string(trimmed);
}

} // namespace halvex
