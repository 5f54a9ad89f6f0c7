/*
 * Orders listings by entry identity and looks entries up by it.
 */
#include "transfer/core/RemoteLevel.h"

#include <algorithm>

namespace tervalane::remoteLevel {

std::vector<RemoteEntry> sortedByIdentity(std::vector<RemoteEntry> entries) {
    // Each id is computed once and sorted with its index: ids b, a, b give the order 1, 0, 2,
    // equal ones staying as listed.
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        order.emplace_back(entries[i].id(), i);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RemoteEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& [id, index] : order)
        sorted.push_back(std::move(entries[index]));
    return sorted;
}

const RemoteEntry* withIdentity(const std::vector<RemoteEntry>& entries, const std::string& id) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const RemoteEntry& entry) { return entry.id() == id; });
    // Points into entries, so it is valid only while that vector lives unchanged.
    return found == entries.end() ? nullptr : &*found;
}

} // namespace tervalane::remoteLevel
