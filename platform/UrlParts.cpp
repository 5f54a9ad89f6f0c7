/*
 * Takes a URL apart by narrowing one string_view step by step: fragment and query come off the end
 * first, then the scheme, the path, the user part and finally host and port. A piece is checked
 * against the characters allowed in its place, and the first failure makes the whole parse return
 * nothing, so no half-filled result gets out. parse() differs from parseReference() only in
 * refusing "?" and "#" up front. The host is stored decoded, while the percentEncoded fields keep
 * their escapes, so an escaped delimiter stays distinct from a real one.
 */
#include "platform/UrlParts.h"

#include "platform/UrlQuery.h"

namespace tervalane {

namespace {

bool isAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelimiter(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or a
// complete percent escape.
bool wellFormed(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Keeps the two reads below in range: "%4" at the end leaves 2 characters and is
            // refused.
            if (text.size() - i < 3)
                return false;
            if (!isHex(text[i + 1]) || !isHex(text[i + 2]))
                return false;
            // Skips the two digits; the loop's own step passes the "%".
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelimiter(c) &&
                   extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool validScheme(std::string_view scheme) {
    // The empty test has to come first, since front() needs a character.
    if (scheme.empty() || !isAlpha(scheme.front()))
        return false;
    for (const char c : scheme)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

} // namespace

std::optional<UrlParts> UrlParts::parse(std::string_view text) {
    if (text.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;
    return parseReference(text);
}

std::optional<UrlParts> UrlParts::parseReference(std::string_view text) {
    UrlParts parts;
    if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
        if (!wellFormed(text.substr(hash + 1), ":@/?"))
            return std::nullopt;
        parts.percentEncodedFragment = text.substr(hash + 1);
        text = text.substr(0, hash);
    }
    if (const std::size_t question = text.find('?'); question != std::string_view::npos) {
        if (!wellFormed(text.substr(question + 1), ":@/?"))
            return std::nullopt;
        parts.percentEncodedQuery = text.substr(question + 1);
        text = text.substr(0, question);
    }
    // Searched only after query and fragment are cut off, so a "://" inside them can't be taken
    // for the scheme's end.
    const std::size_t colon = text.find("://");
    if (colon == std::string_view::npos || !validScheme(text.substr(0, colon)))
        return std::nullopt;
    parts.scheme = text.substr(0, colon);
    const std::string_view rest = text.substr(colon + 3);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // With no slash, substr(0, npos) above takes the whole rest, but substr(npos) would throw,
    // hence the separate case.
    const std::string_view path =
        slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (!wellFormed(path, ":@/"))
        return std::nullopt;
    parts.percentEncodedPath = path;

    // Splits at the last "@". An earlier one lands in the user part, where a bare "@" is refused:
    // "a@b@h" fails, "a%40b@h" parses.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        if (!wellFormed(userInfo, ":"))
            return std::nullopt;
        // The first colon splits, so "u:p:q" gives user "u" and password "p:q"; "u:" gives an
        // empty password, not an absent one.
        const std::size_t split = userInfo.find(':');
        parts.percentEncodedUser = userInfo.substr(0, split);
        if (split != std::string_view::npos)
            parts.percentEncodedPassword = userInfo.substr(split + 1);
        authority.remove_prefix(at + 1);
    }

    std::string_view host = authority;
    std::string_view port;
    // Bracketed hosts are handled apart because the colons of the address would otherwise be taken
    // for the port's.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        // Holds at least "[]", so size() - 2 below can't wrap.
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':'))
            return std::nullopt;
        if (!after.empty())
            port = after.substr(1);
        // Only hexadecimal digits, colons and points in an IPv6 literal; the
        // caller checks the address itself.
        for (const char c : host.substr(1, host.size() - 2))
            if (!isHex(c) && c != ':' && c != '.')
                return std::nullopt;
        parts.host = host;
    } else {
        const std::size_t split = authority.rfind(':');
        if (split != std::string_view::npos) {
            host = authority.substr(0, split);
            port = authority.substr(split + 1);
        }
        // No extra characters are allowed, so a leftover colon fails: an unbracketed "::1" splits
        // into host ":" and port "1" and is refused.
        if (!wellFormed(host, ""))
            return std::nullopt;
        // Well-formed just above, so every escape decodes.
        parts.host = *percentDecoded(host);
    }
    // A colon with nothing after it ("h:") leaves the port absent.
    if (!port.empty()) {
        std::int64_t value = 0;
        for (const char c : port) {
            if (!isDigit(c))
                return std::nullopt;
            // Capping at each digit keeps any length of input from overflowing: "70000" runs 7,
            // 70, 700, 7000, 65536. Later characters are still checked to be digits.
            value = std::min<std::int64_t>(value * 10 + (c - '0'), 65536);
        }
        parts.port = value;
    }
    return parts;
}

} // namespace tervalane
