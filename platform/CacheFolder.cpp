#include "platform/CacheFolder.h"

#include "platform/FileSystem.h"
#include "platform/UserBaseFolder.h"

#include <cerrno>
#include <optional>
#include <system_error>

namespace tervalane::platform {

std::string resolveCacheFolder() {
    const std::optional<std::string> base = userBaseFolder("XDG_CACHE_HOME", ".cache");
    // Previews must not be created below "/": no home is an error here.
    if (!base)
        throw std::system_error(ENOENT, std::generic_category(), "no home folder for this user");
    std::string folder = *base + "/Tervalane";
    createFolders(folder, 0700);
    return realPath(folder);
}

const std::string& cacheFolder() {
    static const std::string folder = resolveCacheFolder();
    return folder;
}

} // namespace tervalane::platform
