#include "platform/ApplicationSupportFolder.h"

#include "platform/FileSystem.h"
#include "platform/UserBaseFolder.h"

#include <cerrno>
#include <optional>
#include <system_error>

namespace tervalane::platform {

std::string resolveApplicationSupportFolder() {
    const std::optional<std::string> folder = userBaseFolder("XDG_DATA_HOME", ".local/share");
    // The stored data must not be created below "/": no home is an error here.
    if (!folder)
        throw std::system_error(ENOENT, std::generic_category(), "no home folder for this user");
    createFolders(*folder, 0700);
    return realPath(*folder);
}

const std::string& applicationSupportFolder() {
    static const std::string folder = resolveApplicationSupportFolder();
    return folder;
}

} // namespace tervalane::platform
