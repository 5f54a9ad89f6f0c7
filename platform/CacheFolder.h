#pragma once

#include <string>

namespace tervalane::platform {

// Our cache folder: "Tervalane" in $XDG_CACHE_HOME when that is an absolute
// path, else in ~/.cache. Created with mode 0700 when missing and resolved
// with realpath, so no-follow checks apply only below it. Previews live here
// rather than in the shared temporary folder.
std::string resolveCacheFolder();

// resolveCacheFolder(), resolved on the first call of the process.
const std::string& cacheFolder();

} // namespace tervalane::platform
