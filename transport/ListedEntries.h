#pragma once

#include "transport/ListingLines.h"
#include "transport/RemoteEntry.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace tervalane::DirectoryListing {

// The entries a parse has produced so far, in line order: refuses a second
// entry with the same raw name and the entry beyond the limit. The name views
// point into the reply, which outlives the parse.
class ListedEntries {
public:
    // Refuses a reply over the size limit before any line is read; otherwise
    // sized for the reply's line count up front, so nothing grows while parsing.
    explicit ListedEntries(std::string_view reply) {
        if (reply.size() > maximumListingBytes)
            throw TervalaneError(TervalaneError::Case::listingTooLarge);
        std::size_t lines = 1;
        for (const char *at = reply.data(), *end = reply.data() + reply.size();
             (at = static_cast<const char*>(std::memchr(at, '\n', std::size_t(end - at)))); ++at)
            ++lines;
        const std::size_t expected = std::min(lines, maximumEntries + 1);
        entries_.reserve(expected);
        // Open addressing at most half full: a flat table, no node per name.
        slots_.resize(std::bit_ceil(expected * 2));
    }

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    bool contains(std::string_view rawName) const {
        return slots_[slotOf(rawName, std::hash<std::string_view>{}(rawName))].data != nullptr;
    }

    void add(std::string_view rawName, RemoteEntry entry) {
        if (!insert(rawName))
            throw TervalaneError(TervalaneError::Case::malformedListing);
        if (entries_.size() == maximumEntries)
            throw TervalaneError(TervalaneError::Case::listingTooLarge);
        entries_.push_back(std::move(entry));
    }

    std::vector<RemoteEntry> take() { return std::move(entries_); }

private:
    struct Slot {
        std::size_t hash = 0;
        const char* data = nullptr; // null: free
        std::size_t size = 0;
    };

    // The slot holding the name, or the free one where it would go. Raw names
    // are never empty here, but a null data pointer alone marks a free slot.
    std::size_t slotOf(std::string_view name, std::size_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (!slot.data || (slot.hash == hash && std::string_view(slot.data, slot.size) == name))
                return i;
        }
    }

    // False when the name is there already.
    bool insert(std::string_view name) {
        const std::size_t hash = std::hash<std::string_view>{}(name);
        Slot& slot = slots_[slotOf(name, hash)];
        if (slot.data)
            return false;
        slot = {hash, name.data() ? name.data() : "", name.size()};
        return true;
    }

    std::vector<Slot> slots_;
    std::vector<RemoteEntry> entries_;
};

} // namespace tervalane::DirectoryListing
