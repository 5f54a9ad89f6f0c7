#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervalane {

// One "name=value" item of a URL query; an item without "=" has no value.
struct UrlQueryItem {
    std::string name;
    std::optional<std::string> value;
    friend bool operator==(const UrlQueryItem&, const UrlQueryItem&) = default;
};

// The bytes of a percent-encoded text; nothing for a "%" without two
// hexadecimal digits after it. "+" stays "+".
std::optional<std::string> percentDecoded(std::string_view text);

// Every byte except the unreserved characters of RFC 3986 (A-Z, a-z, 0-9,
// "-", ".", "_", "~") as an upper-case percent escape, so that no value can
// end its item or change how a server reads it ("+" as a blank).
std::string percentEncodedQueryComponent(std::string_view text);

// The items of a percent-encoded query (the text after "?"), split at "&" and
// at the first "=" of each item, names and values decoded; nothing when an
// escape is malformed. An empty query has no items.
std::optional<std::vector<UrlQueryItem>> queryItems(std::string_view percentEncodedQuery);

// The query text of these items, in their order.
std::string percentEncodedQuery(const std::vector<UrlQueryItem>& items);

} // namespace tervalane
