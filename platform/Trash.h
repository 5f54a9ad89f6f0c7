#pragma once

#include <optional>
#include <stdexcept>
#include <string>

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

// Moves the item at the absolute path into the trash folder (the home trash
// when none is given) under its own name, or "<name>.2", "<name>.3", … when
// that is taken, and returns its path in "files/". The name is reserved by
// creating its info file exclusively; the item moves in one rename that never
// replaces; the folders are synced. Nothing stays behind on failure: our info
// file is removed and the item is where it was. Failures: TrashUnavailable,
// or the std::system_error of the failed call.
std::string moveToTrash(const std::string& path,
                        const std::optional<std::string>& trashFolder = std::nullopt);

// The Path= value of an info file: the path's bytes with everything but
// letters, digits, "-._~/" as %XX.
std::string trashInfoPath(const std::string& path);

} // namespace tervalane::platform
