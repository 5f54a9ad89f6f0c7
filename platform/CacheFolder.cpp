/*
 * Caches the resolved folder in a function-local static; if resolving throws, it stays unset and
 * the next call retries.
 */
#include "platform/CacheFolder.h"

#include "platform/UserBaseFolder.h"

namespace tervalane::platform {

std::string resolveCacheFolder() {
    return createdUserFolder("XDG_CACHE_HOME", ".cache", "Tervalane");
}

const std::string& cacheFolder() {
    static const std::string folder = resolveCacheFolder();
    return folder;
}

} // namespace tervalane::platform
