#pragma once

#include "kit/HalvexAnnouncement.h"
#include "kit/HalvexUpdate.h"

#include <optional>
#include <string>
#include <string_view>

namespace halvex {

// One news notice as plain text.
struct HalvexPublicNotice {
    std::string id; // the identifier in decimal
    std::string title;
    std::string message;
    std::optional<std::string> link;

    explicit HalvexPublicNotice(const HalvexAnnouncement& announcement);

    friend bool operator==(const HalvexPublicNotice&, const HalvexPublicNotice&) = default;
};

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

    // The maker's website address the text names, as a notice's link is
    // checked.
    static std::optional<std::string> trustedWebsiteURL(std::string_view text);
    // The feeds read under the public conventions; the parsers' errors pass.
    static HalvexUpdate parseUpdate(std::string_view body, const std::string& family);
    static std::optional<HalvexPublicNotice> parseNotice(std::string_view body);
    // False also when either text does not parse.
    static bool isNewer(std::string_view version, std::string_view than);
};

} // namespace halvex
