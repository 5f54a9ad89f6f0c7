/*
 * Keeps the recently used servers as one JSON list in a single record, newest first and at most 20
 * long.
 */
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "transport/Connection.h"

#include <algorithm>

namespace tervalane {

namespace {

constexpr std::size_t maximumRecents = 20;
constexpr std::string_view recentListID = "list";

} // namespace

std::vector<RecentEndpoint> SiteStore::recentConnections() {
    return executor_.run([this] {
        const std::vector<StoredRecord> stored = records(recordKind::recent);
        if (stored.empty())
            return std::vector<RecentEndpoint>();
        auto list = nlohmann::ordered_json::parse(stored.front().payload)
                        .get<std::vector<RecentEndpoint>>();
        // Longer lists are not written here; such a record is refused, not trimmed.
        if (list.size() > maximumRecents)
            throw StoreFailure(StoreFailure::Case::invalidRecord);
        return list;
    });
}

// An earlier entry with the same id is erased first, so reconnecting moves a server to the front
// without listing it twice. A full list of 20 without a match grows to 21 and loses its last,
// oldest entry.
std::vector<RecentEndpoint> SiteStore::rememberRecent(const Connection& connection) {
    return executor_.run([&] {
        std::vector<RecentEndpoint> list = recentConnections();
        const RecentEndpoint newest{connection.transport(), connection.host(), connection.port()};
        std::erase_if(list, [&](const RecentEndpoint& entry) { return entry.id() == newest.id(); });
        list.insert(list.begin(), newest);
        if (list.size() > maximumRecents)
            list.resize(maximumRecents);
        put(recordKind::recent, recentListID, bytesOf(nlohmann::ordered_json(list).dump()));
        return list;
    });
}

// Stores an empty list instead of deleting the record; recentConnections reads both as no recents.
void SiteStore::clearRecents() {
    executor_.run([this] { put(recordKind::recent, recentListID, bytesOf("[]")); });
}

} // namespace tervalane
