/*
 * Makes a grant for a folder and later turns it back into a path. Creation records the volume text
 * and inode, plus either a bookmark or, for a folder of the drop inbox, its UUID. Activation finds
 * the path again by the same choice and accepts it only if volume and inode still match. The JSON
 * functions store and restore these fields.
 */
#include "store/FolderGrant.h"

#include "platform/ApplicationSupportFolder.h"
#include "platform/FileSystem.h"
#include "platform/FolderBookmark.h"
#include "platform/StandardizedPath.h"
#include "platform/VolumeText.h"
#include "store/RecordCoding.h"
#include "store/StoreFailure.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace tervalane {

namespace {

struct Identity {
    dev_t device;
    std::uint64_t inode;
};

[[noreturn]] void refuse() {
    throw StoreFailure(StoreFailure::Case::invalidRecord);
}

// lstat, so a symbolic link in the last component is refused, not followed.
Identity identity(const std::string& folder) {
    if (!folder.starts_with('/'))
        refuse();
    struct stat status;
    if (::lstat(folder.c_str(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), "lstat " + folder);
    if (!S_ISDIR(status.st_mode))
        refuse();
    return {status.st_dev, status.st_ino};
}

std::string dropLocation(const Uuid& drop) {
    return platform::applicationSupportFolder() + "/Tervalane/Drops/" + drop.text();
}

// Standardizing first removes differences in spelling. Without a slash rfind gives npos, and npos
// + 1 wraps to 0, so the whole text is parsed.
std::optional<Uuid> lastComponentUuid(const std::string& path) {
    std::string standardized = platform::standardizedPath(path);
    return Uuid::parse(std::string_view(standardized).substr(standardized.rfind('/') + 1));
}

} // namespace

FolderGrant FolderGrant::create(const std::string& folder) {
    const Identity found = identity(folder);
    std::string volume = platform::volumeText(found.device);
    if (std::optional<Uuid> drop = lastComponentUuid(folder)) {
        // A UUID as folder name is not enough: the whole path must be the drop location, otherwise
        // the folder gets a bookmark like others.
        if (platform::standardizedPath(folder) == platform::standardizedPath(dropLocation(*drop)))
            return {{}, std::move(volume), found.inode, drop};
    }
    return {platform::createFolderBookmark(folder), std::move(volume), found.inode, std::nullopt};
}

std::string FolderGrant::activate() const {
    std::string folder;
    if (dropFolder) {
        folder = platform::standardizedPath(dropLocation(*dropFolder));
        // The recomputed path must have no symbolic link in it; the lstat in identity() would
        // notice one only in the last component.
        if (platform::realPath(folder) != folder)
            refuse();
    } else {
        folder = platform::resolveFolderBookmark(bookmark);
    }
    const Identity found = identity(folder);
    // A grant made before the file system had a lasting name holds its
    // device numbers instead; while they still fit, it stays good.
    if (found.inode != inode || !platform::namesVolume(volume, found.device))
        refuse();
    return folder;
}

void to_json(nlohmann::ordered_json& json, const FolderGrant& grant) {
    json = nlohmann::ordered_json::object();
    json["bookmark"] = base64::encode(grant.bookmark);
    json["volume"] = grant.volume;
    json["inode"] = grant.inode;
    // Left out when unset, so the presence of the key tells the two kinds of grant apart.
    if (grant.dropFolder)
        json["dropFolder"] = grant.dropFolder->text();
}

void from_json(const nlohmann::ordered_json& json, FolderGrant& grant) {
    std::optional<Bytes> bookmark = json::optionalBytes(json, "bookmark");
    // The key is needed even for a drop folder, whose grant is written with an empty bookmark.
    if (!bookmark)
        json::fail("bookmark", "Base64 data");
    std::string volume = json::requiredString(json, "volume");
    const std::uint64_t inode = json::requiredUInt64(json, "inode");
    grant = {std::move(*bookmark), std::move(volume), inode,
             json::optionalUuid(json, "dropFolder")};
}

} // namespace tervalane
