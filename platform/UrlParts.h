#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tervalane {

// The parts of a URL with an authority ("scheme://user@host:port/path"),
// checked against the RFC 3986 grammar.
struct UrlParts {
    std::string scheme; // as written
    std::optional<std::string> percentEncodedUser;
    std::optional<std::string> percentEncodedPassword; // present after a ":" in the user part
    std::string host; // percent-decoded; an IP literal keeps its brackets
    // Absent when the authority names none; at least 65536 when the digits
    // name a larger number, so range checks refuse it.
    std::optional<std::int64_t> port;
    std::string percentEncodedPath; // empty or beginning with "/"
    // Present after a "?" (possibly empty) and a "#"; only parseReference()
    // fills them.
    std::optional<std::string> percentEncodedQuery;
    std::optional<std::string> percentEncodedFragment;

    // A server URL: a text holding "?" or "#" does not parse.
    static std::optional<UrlParts> parse(std::string_view text);
    // Any URL with an authority, with its query and fragment.
    static std::optional<UrlParts> parseReference(std::string_view text);
};

} // namespace tervalane
