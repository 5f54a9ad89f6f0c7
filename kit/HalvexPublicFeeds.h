#pragma once

#include <string>
#include <string_view>

namespace halvex {

// Stateless operations of the maker's public feeds.
class HalvexPublicFeeds {
public:
    HalvexPublicFeeds() = delete;

    // The version-check request. Values are sent unchanged, untrimmed.
    static std::string updateURL(const std::string& product, const std::string& version,
                                 const std::string& systemVersion);
    // The news request.
    static std::string noticeURL(const std::string& product, const std::string& version,
                                 const std::string& systemVersion, bool appStore);

    // An HTML fragment as plain text: script and style blocks dropped, line
    // breaks and the ends of paragraphs, divisions, table rows, list items
    // and headings as line feeds, other tags removed, the basic entities
    // decoded, lines trimmed of blanks and tabs, empty lines dropped.
    static std::string plainText(std::string_view html);
};

} // namespace halvex
