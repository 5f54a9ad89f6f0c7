#pragma once

#include "platform/Uuid.h"
#include "store/FolderGrant.h"

#include <nlohmann/json.hpp>
#include <string>

namespace tervalane {

// A shortcut to a folder the user chose once, listed by name in the Go menu.
// The folder is the one its grant proves; name and path are only labels of
// the moment the place was last saved or restored.
struct SavedLocalPlace {
    Uuid id;
    std::string name;
    std::string displayPath;
    FolderGrant grant;

    static constexpr std::size_t maximumNameBytes = 256;
    static constexpr std::size_t maximumVolumeBytes = 256;
    static constexpr std::size_t maximumBookmarkBytes = 524'288;

    // A new place for an absolute folder path; grant failures pass unchanged,
    // a relative path or a place that breaks the rules is invalidRecord.
    static SavedLocalPlace create(const std::string& folder, const Uuid& id);

    // StoreFailure.invalidRecord at the first broken rule.
    void validate() const;
    // The same volume, inode and drop folder; labels and bookmarks aside.
    bool isSameFolder(const SavedLocalPlace& other) const;
    // isSameFolder, where a volume text of the older numbered form counts as
    // the text its file system has now: for matching a folder chosen now with
    // a saved place.
    bool isSameFolderNow(const SavedLocalPlace& other) const;

    friend bool operator==(const SavedLocalPlace&, const SavedLocalPlace&) = default;
};

// {"id", "name", "displayPath", "grant"}, in that order; all four required.
void to_json(nlohmann::ordered_json& json, const SavedLocalPlace& place);
void from_json(const nlohmann::ordered_json& json, SavedLocalPlace& place);

} // namespace tervalane
