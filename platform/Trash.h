#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>

// The freedesktop Trash: an item moved into "files/" of a trash folder, with
// an "info/<name>.trashinfo" saying where it came from, so the file manager
// can restore it.
namespace tervalane::platform {

// No usable trash for the item: the trash folder cannot be made or opened
// without following a link, or lies on another file system (items are never
// copied into a trash).
class TrashUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The home trash, "$XDG_DATA_HOME/Trash" (default ~/.local/share/Trash),
// resolved with realpath; made 0700 when missing.
std::string homeTrashFolder();

// The trash at the top of a mounted file system for the user: "$topdir/.Trash/
// $uid" while ".Trash" is a real folder (no link) with the sticky bit, else
// "$topdir/.Trash-$uid"; the user's folder is made 0700 when missing and must
// be a real folder the user owns. TrashUnavailable otherwise.
std::string topTrashFolder(const std::string& topdir, uid_t uid);

// The trash for an item in folder (an absolute path without links): the home
// trash when it lies on the folder's device, else the top trash of the
// folder's file system. The root file system has no top trash: the home trash
// is its trash. TrashUnavailable when there is none.
std::string trashFolderFor(const std::string& folder);

// Moves name in the open folder (whose absolute path is folderPath) into the
// trash folder under its own name, or "<name> 2", "<name> 3", … when that is
// taken, and returns its path in "files/". The name is reserved by creating
// its info file exclusively; the item moves in one rename relative to the
// folder descriptor that never replaces; the folders are synced. Nothing
// stays behind on failure: our info file is removed and the item is where it
// was. Failures: TrashUnavailable, or the std::system_error of the failed call.
std::string moveToTrashAt(int folder, const std::string& folderPath, const std::string& name,
                          const std::string& trashFolder);

// moveToTrashAt for the item at an absolute path, into the given trash folder,
// or the one trashFolderFor() picks.
std::string moveToTrash(const std::string& path,
                        const std::optional<std::string>& trashFolder = std::nullopt);

// The Path= value of an info file: the path's bytes with everything but
// letters, digits, "-._~/" as %XX.
std::string trashInfoPath(const std::string& path);

} // namespace tervalane::platform
