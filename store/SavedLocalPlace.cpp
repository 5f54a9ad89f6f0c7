/*
 * Builds, checks, compares and codes the record of a local folder the user has saved. create()
 * takes the labels from the standardized path and the grant from the folder as given, then runs
 * validate() before returning. from_json() checks only what it reads and does not call validate(),
 * so a decoded place may still break the rules.
 */
#include "store/SavedLocalPlace.h"

#include "platform/StandardizedPath.h"
#include "platform/Unicode.h"
#include "platform/VolumeText.h"
#include "store/LocalPlacePath.h"
#include "store/RecordCoding.h"
#include "store/StoreFailure.h"

namespace tervalane {

namespace {

[[noreturn]] void refuse() {
    throw StoreFailure(StoreFailure::Case::invalidRecord);
}

} // namespace

SavedLocalPlace SavedLocalPlace::create(const std::string& folder, const Uuid& id) {
    if (!folder.starts_with('/'))
        refuse();
    SavedLocalPlace place;
    place.id = id;
    place.displayPath = platform::standardizedPath(folder);
    // For "/srv/music" the last slash is at 4, so the name starts at 5 and is "music". For "/"
    // nothing follows the slash, and the whole path becomes the name.
    place.name = place.displayPath.substr(place.displayPath.rfind('/') + 1);
    if (place.name.empty())
        place.name = place.displayPath;
    place.grant = FolderGrant::create(folder);
    place.validate();
    return place;
}

void SavedLocalPlace::validate() const {
    // The last test requires exactly one of bookmark and drop folder: both present or both absent
    // is refused.
    if (!unicode::isSizedPrintableText(name, maximumNameBytes) ||
        !validLocalPlacePath(displayPath) || grant.volume.empty() ||
        grant.volume.size() > maximumVolumeBytes || grant.bookmark.size() > maximumBookmarkBytes ||
        grant.bookmark.empty() != grant.dropFolder.has_value())
        refuse();
}

bool SavedLocalPlace::isSameFolder(const SavedLocalPlace& other) const {
    return grant.volume == other.grant.volume && grant.inode == other.grant.inode &&
           grant.dropFolder == other.grant.dropFolder;
}

bool SavedLocalPlace::isSameFolderNow(const SavedLocalPlace& other) const {
    // The volume texts are compared last, so sameVolume() is called only when inode and drop
    // folder already agree.
    return grant.inode == other.grant.inode && grant.dropFolder == other.grant.dropFolder &&
           platform::sameVolume(grant.volume, other.grant.volume);
}

void to_json(nlohmann::ordered_json& json, const SavedLocalPlace& place) {
    json = nlohmann::ordered_json::object();
    json["id"] = place.id.text();
    json["name"] = place.name;
    json["displayPath"] = place.displayPath;
    json["grant"] = place.grant;
}

void from_json(const nlohmann::ordered_json& json, SavedLocalPlace& place) {
    place.id = json::requiredUuid(json, "id");
    place.name = json::requiredString(json, "name");
    place.displayPath = json::requiredString(json, "displayPath");
    place.grant = json::requiredMember(json, "grant", "a folder grant").get<FolderGrant>();
}

} // namespace tervalane
