#pragma once

#include "transport/ListingLines.h"
#include "transport/RemoteEntry.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tervalane::DirectoryListing {

// The entries a parse has produced so far, in line order: refuses a second
// entry with the same raw name and the entry beyond the limit. The name views
// point into the reply, which outlives the parse.
class ListedEntries {
public:
    // Sized for the reply's line count up front, so nothing grows while parsing.
    explicit ListedEntries(std::string_view reply) {
        const auto lines = std::size_t(std::count(reply.begin(), reply.end(), '\n')) + 1;
        const std::size_t expected = std::min(lines, maximumEntries + 1);
        names_.reserve(expected);
        entries_.reserve(expected);
    }

    bool empty() const { return entries_.empty(); }

    void add(std::string_view rawName, RemoteEntry entry) {
        if (!names_.insert(rawName).second)
            throw TervalaneError(TervalaneError::Case::malformedListing);
        if (names_.size() > maximumEntries)
            throw TervalaneError(TervalaneError::Case::listingTooLarge);
        entries_.push_back(std::move(entry));
    }

    std::vector<RemoteEntry> take() { return std::move(entries_); }

private:
    std::unordered_set<std::string_view> names_;
    std::vector<RemoteEntry> entries_;
};

} // namespace tervalane::DirectoryListing
