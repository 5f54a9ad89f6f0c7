#pragma once

#include "platform/Bytes.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tervalane {

// Durable access to a folder the user chose, and the proof that the folder
// reached later is still that folder: its volume text and inode. Folders of the
// application's own drop inbox need no bookmark; their grant holds only the drop
// folder's UUID and activation recomputes the location.
//
// Linux has no sandbox, so activation starts no access and there is none to
// end. Failures: StoreFailure.invalidRecord when the item is not the folder, or
// the std::system_error of the file system call that failed.
struct FolderGrant {
    // platform::createFolderBookmark's blob; empty for a drop-inbox folder.
    Bytes bookmark;
    std::string volume;
    std::uint64_t inode = 0;
    std::optional<Uuid> dropFolder;

    // The grant of an absolute folder path; a symbolic link or anything but a
    // folder is invalidRecord.
    static FolderGrant create(const std::string& folder);

    // The granted folder's current path, proved to be the same folder.
    std::string activate() const;

    friend bool operator==(const FolderGrant&, const FolderGrant&) = default;
};

// {"bookmark": Base64, "volume", "inode", "dropFolder"?}, in that order.
void to_json(nlohmann::ordered_json& json, const FolderGrant& grant);
// "dropFolder" may be missing or null; unknown keys are ignored.
void from_json(const nlohmann::ordered_json& json, FolderGrant& grant);

} // namespace tervalane
