#include "platform/CacheFolder.h"

#include "platform/FileSystem.h"
#include "platform/HomeFolder.h"

#include <cstdlib>

namespace tervalane::platform {

std::string resolveCacheFolder() {
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    // The XDG rules say a relative value is invalid and must be ignored.
    std::string base =
        cacheHome && cacheHome[0] == '/' ? std::string(cacheHome) : homeFolder() + "/.cache";
    std::string folder = base + "/Tervalane";
    createFolders(folder, 0700);
    return realPath(folder);
}

const std::string& cacheFolder() {
    static const std::string folder = resolveCacheFolder();
    return folder;
}

} // namespace tervalane::platform
