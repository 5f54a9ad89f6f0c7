/*
 * Supplies the website's host names and tests addresses against them. The hosts come from build
 * settings, with the second one derived from the first when it has no setting of its own, and the
 * one-argument test passes both to the general one.
 */
#include "kit/HalvexWebsiteURL.h"

#include "platform/AsciiCase.h"
#include "platform/UrlParts.h"

namespace halvex {

using tervalane::UrlParts;
using tervalane::ascii::lowercased;

std::string_view HalvexWebsiteURL::webHost() {
    return TERVALANE_HALVEX_HOST;
}

std::optional<std::string> HalvexWebsiteURL::bareDomain() {
    const std::string_view configured = TERVALANE_HALVEX_DOMAIN;
    if (!configured.empty())
        return std::string(configured);
    return derivedBareDomain(webHost());
}

// For example, "a.b.c" gives "b.c", while "b.c" leaves only "c" and gives none; a trailing dot, as
// in "a.b.", is refused too.
std::optional<std::string> HalvexWebsiteURL::derivedBareDomain(std::string_view host) {
    const std::size_t dot = host.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const std::string_view rest = host.substr(dot + 1);
    const std::size_t next = rest.find('.');
    // Two non-empty labels must remain.
    if (next == std::string_view::npos || next == 0 || next + 1 >= rest.size())
        return std::nullopt;
    return std::string(rest);
}

bool HalvexWebsiteURL::isTrusted(std::string_view url) {
    return isTrusted(url, webHost(), bareDomain());
}

bool HalvexWebsiteURL::isTrusted(std::string_view url, std::string_view webHost,
                                 const std::optional<std::string>& bareDomain) {
    const std::optional<UrlParts> parts = UrlParts::parseReference(url);
    if (!parts || lowercased(parts->scheme) != "https")
        return false;
    const std::string host = lowercased(parts->host);
    // Hosts are compared whole, never by suffix: with "a.b.c" and "b.c" configured, "x.b.c" fails.
    if (host.empty() ||
        (host != lowercased(webHost) && (!bareDomain || host != lowercased(*bareDomain))))
        return false;
    return !parts->percentEncodedUser && !parts->percentEncodedPassword &&
           (!parts->port || *parts->port == 443) && !parts->percentEncodedQuery &&
           !parts->percentEncodedFragment;
}

} // namespace halvex
