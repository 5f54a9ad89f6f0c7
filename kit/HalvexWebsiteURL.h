#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvex {

// Whether an address from outside is a page of the maker's website that the
// kit may show or open.
class HalvexWebsiteURL {
public:
    HalvexWebsiteURL() = delete;

    // The host of every destination page.
    static std::string_view webHost();
    // The second trusted host: its own build setting, else the web host
    // without its first label while that leaves two labels; a two-label web
    // host would otherwise trust a top-level domain.
    static std::optional<std::string> bareDomain();
    static std::optional<std::string> derivedBareDomain(std::string_view webHost);

    // https, one of the two hosts (any case), no user or password, no port
    // other than 443, no query and no fragment, a bare "?" or "#" counting as
    // present; any path.
    static bool isTrusted(std::string_view url);
    // The same rule for the given hosts.
    static bool isTrusted(std::string_view url, std::string_view webHost,
                          const std::optional<std::string>& bareDomain);
};

} // namespace halvex
