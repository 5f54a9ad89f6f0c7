#pragma once

#include <cstddef>
#include <string_view>

namespace tervalane::DirectoryListing {

// Bounds shared by every listing parser; they also bound the work of one parse.
inline constexpr std::size_t maximumListingBytes = 16 * 1024 * 1024;
inline constexpr std::size_t maximumLineBytes = 8192;
inline constexpr std::size_t maximumEntries = 100'000;

// Calls visit(line) for every non-empty piece between line feeds, in order,
// with one final carriage return removed (a lone carriage return becomes an
// empty line, which the parsers refuse).
template <typename Visit> void forEachLine(std::string_view listing, Visit&& visit) {
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string_view::npos)
            end = listing.size();
        if (end > start) {
            std::string_view line = listing.substr(start, end - start);
            if (line.back() == '\r')
                line.remove_suffix(1);
            visit(line);
        }
        start = end + 1;
    }
}

} // namespace tervalane::DirectoryListing
