/*
 * Keeps the user's saved local folders as one JSON record each and lets a change through only if
 * it fits the list as stored at that moment. Listing decodes the records and checks them against
 * each other. Saving, removing and restoring go through one shared routine that reads this list
 * inside a transaction, hands it to a callback and returns the callback's list sorted. Work that
 * touches the folders themselves, such as building a place from a path or activating its grant, is
 * done before or after the store's turn.
 */
#include "platform/Unicode.h"
#include "store/LocalPlaceError.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"

#include <algorithm>

namespace tervalane {

namespace {

[[noreturn]] void fail(LocalPlaceError::Case kind) {
    throw LocalPlaceError(kind);
}

Bytes payloadOf(const SavedLocalPlace& place) {
    return bytesOf(nlohmann::ordered_json(place).dump());
}

bool containsEqual(const std::vector<SavedLocalPlace>& places, const SavedLocalPlace& place) {
    return std::find(places.begin(), places.end(), place) != places.end();
}

} // namespace

// The id decides last, so places with equal names and paths still come out in the same order each
// time.
SiteStore::LocalPlaces SiteStore::sortedLocalPlaces(LocalPlaces places) {
    std::stable_sort(places.begin(), places.end(), [](const auto& a, const auto& b) {
        if (auto order = unicode::localizedStandardCompare(a.name, b.name); order != 0)
            return order < 0;
        if (auto order = unicode::localizedStandardCompare(a.displayPath, b.displayPath);
            order != 0)
            return order < 0;
        return a.id.text() < b.id.text();
    });
    return places;
}

std::vector<SavedLocalPlace> SiteStore::savedLocalPlaces() {
    return executor_.run([&] {
        LocalPlaces places;
        // One bad record fails the whole listing, and with it each change, since changes start
        // from this list.
        for (const StoredRecord& stored : records(recordKind::localPlace)) {
            auto place = nlohmann::ordered_json::parse(stored.payload).get<SavedLocalPlace>();
            place.validate();
            if (stored.id != place.id.text())
                throw StoreFailure(StoreFailure::Case::invalidRecord);
            // Each place is compared with those already accepted, so three records take 0 + 1 + 2
            // comparisons.
            for (const SavedLocalPlace& earlier : places)
                if (earlier.isSameFolder(place) || earlier.displayPath == place.displayPath)
                    throw StoreFailure(StoreFailure::Case::invalidRecord);
            places.push_back(std::move(place));
        }
        return sortedLocalPlaces(std::move(places));
    });
}

SiteStore::LocalPlaces
SiteStore::changeLocalPlaces(const std::function<LocalPlaces(LocalPlaces)>& change) {
    // The listing inside runs inline because this is already the executor. The callback must write
    // its own rows and return a list that matches them, as nothing is read again afterwards; if it
    // throws, the transaction rolls back.
    return executor_.run([&] {
        LocalPlaces changed;
        inTransaction([&] { changed = change(savedLocalPlaces()); });
        return sortedLocalPlaces(std::move(changed));
    });
}

// The chosen folder is looked at before the store's executor, which a stalled
// file system must not hold up.
std::vector<SavedLocalPlace> SiteStore::saveLocalPlace(const std::string& folder) {
    // The random id is kept only for a folder not yet saved; a known one keeps its stored id.
    return saveLocalPlace(SavedLocalPlace::create(folder, Uuid::random()));
}

std::vector<SavedLocalPlace> SiteStore::saveLocalPlace(const SavedLocalPlace& place) {
    place.validate();
    return changeLocalPlaces([&](LocalPlaces places) {
        // The folder is matched before the id, because a place newly made from a path never
        // carries the stored id.
        auto same = std::find_if(places.begin(), places.end(),
                                 [&](const auto& saved) { return saved.isSameFolderNow(place); });
        const auto pathTakenBy = [&](const auto& saved) {
            return saved.displayPath == place.displayPath;
        };
        if (same != places.end()) {
            // The matched entry may keep its own path, so it is skipped by address. With A at /a
            // and B at /b, saving A's folder as /b is refused.
            for (const SavedLocalPlace& other : places)
                if (&other != &*same && pathTakenBy(other))
                    fail(LocalPlaceError::Case::pathInUse);
            SavedLocalPlace refreshed{same->id, place.name, place.displayPath, place.grant};
            refreshed.validate();
            put(recordKind::localPlace, refreshed.id.text(), payloadOf(refreshed));
            *same = std::move(refreshed);
            return places;
        }
        if (std::any_of(places.begin(), places.end(),
                        [&](const auto& saved) { return saved.id == place.id; }))
            fail(LocalPlaceError::Case::changed);
        if (std::any_of(places.begin(), places.end(), pathTakenBy))
            fail(LocalPlaceError::Case::pathInUse);
        // Checked after the refresh branch, so with 20 places saved a known folder can still be
        // refreshed while a 21st is refused.
        if (places.size() >= maximumLocalPlaces)
            fail(LocalPlaceError::Case::limit);
        put(recordKind::localPlace, place.id.text(), payloadOf(place));
        places.push_back(place);
        return places;
    });
}

std::vector<SavedLocalPlace> SiteStore::removeLocalPlace(const SavedLocalPlace& place) {
    return changeLocalPlaces([&](LocalPlaces places) {
        if (!containsEqual(places, place))
            fail(LocalPlaceError::Case::changed);
        remove(recordKind::localPlace, place.id.text());
        std::erase_if(places, [&](const auto& saved) { return saved.id == place.id; });
        return places;
    });
}

std::string SiteStore::activateLocalPlace(const SavedLocalPlace& place) {
    // This check stays outside the try block, so a stale copy is reported as changed, not as lost
    // access.
    if (!containsEqual(savedLocalPlaces(), place))
        fail(LocalPlaceError::Case::changed);
    // Proven outside the executor, which a stalled file system must not hold up.
    try {
        return place.grant.activate();
    } catch (const std::exception&) {
        // Whatever the proof failed on, the user's way out is to choose the folder again.
        fail(LocalPlaceError::Case::accessRequired);
    }
}

std::vector<SavedLocalPlace> SiteStore::restoreLocalPlace(const SavedLocalPlace& place,
                                                          const std::string& folder) {
    return restoreLocalPlace(place, SavedLocalPlace::create(folder, place.id));
}

std::vector<SavedLocalPlace> SiteStore::restoreLocalPlace(const SavedLocalPlace& place,
                                                          const SavedLocalPlace& replacement) {
    replacement.validate();
    return changeLocalPlaces([&](LocalPlaces places) {
        auto known = std::find(places.begin(), places.end(), place);
        if (known == places.end())
            fail(LocalPlaceError::Case::changed);
        // The ids must agree because the replacement is stored under the place's id, and listing
        // rejects a record whose payload holds another one.
        if (replacement.id != place.id || !replacement.isSameFolderNow(place))
            fail(LocalPlaceError::Case::differentFolder);
        for (const SavedLocalPlace& other : places)
            if (other.id != place.id && other.displayPath == replacement.displayPath)
                fail(LocalPlaceError::Case::pathInUse);
        put(recordKind::localPlace, place.id.text(), payloadOf(replacement));
        *known = replacement;
        return places;
    });
}

} // namespace tervalane
