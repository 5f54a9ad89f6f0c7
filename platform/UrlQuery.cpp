/*
 * Converts between raw bytes and percent-encoded query text, for single components and for whole
 * item lists. Reading splits at the delimiters before decoding, and writing encodes each name and
 * value before joining, so an escaped "&" or "=" stays data in both directions. One malformed
 * escape makes the decoding functions return nothing, with no partial result.
 */
#include "platform/UrlQuery.h"

#include "platform/AsciiCase.h"

namespace tervalane {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        // An escape needs three characters, "%" included; this also keeps the reads below inside
        // the text.
        if (text.size() - i < 3)
            return std::nullopt;
        const int high = ascii::hexValue(text[i + 1]);
        const int low = ascii::hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "%2B" gives 2 and 11, so 2 * 16 + 11 = 43, which is "+". Any byte can result, zero
        // included.
        result += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return result;
}

std::string percentEncodedQueryComponent(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    for (const char c : text) {
        // char may be signed; without the cast a byte from 0x80 up could give a negative index
        // into digits. 0xC3 becomes "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte)) {
            result += c;
        } else {
            result += '%';
            result += digits[byte >> 4];
            result += digits[byte & 0xF];
        }
    }
    return result;
}

std::optional<std::vector<UrlQueryItem>> queryItems(std::string_view query) {
    std::vector<UrlQueryItem> items;
    // Without this, the loop would return one item with an empty name.
    if (query.empty())
        return items;
    std::size_t start = 0;
    while (true) {
        // min() turns npos into the text's size, so the last item ends there and the loop can
        // stop.
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view item = query.substr(start, end - start);
        const std::size_t equals = item.find('=');
        // Without "=", equals is npos and the whole item is the name.
        std::optional<std::string> name = percentDecoded(item.substr(0, equals));
        if (!name)
            return std::nullopt;
        UrlQueryItem decoded{std::move(*name), std::nullopt};
        // Keeps "a=" (empty value) apart from "a" (no value).
        if (equals != std::string_view::npos) {
            decoded.value = percentDecoded(item.substr(equals + 1));
            if (!decoded.value)
                return std::nullopt;
        }
        items.push_back(std::move(decoded));
        if (end == query.size())
            return items;
        // At most query.size(), where substr() still works: "a&" gives "a" and then an item with
        // an empty name.
        start = end + 1;
    }
}

std::string percentEncodedQuery(const std::vector<UrlQueryItem>& items) {
    std::string query;
    for (const UrlQueryItem& item : items) {
        if (!query.empty())
            query += '&';
        query += percentEncodedQueryComponent(item.name);
        if (item.value)
            query += '=' + percentEncodedQueryComponent(*item.value);
    }
    return query;
}

} // namespace tervalane
