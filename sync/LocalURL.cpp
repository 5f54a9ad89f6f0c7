#include "sync/LocalURL.h"

#include "platform/StandardizedPath.h"
#include "transport/TervalaneError.h"

#include <sys/stat.h>

namespace tervalane {

namespace {

[[noreturn]] void unsafe() {
    throw TervalaneError(TervalaneError::Case::unsafeName);
}

} // namespace

std::string localURL(const RemotePath& path, const std::string& root) {
    if (!root.starts_with('/'))
        unsafe();
    const std::string base = platform::standardizedPath(root);
    std::string joined = base;
    for (const std::string& component : path.components())
        joined += "/" + component;
    const std::string result = platform::standardizedPath(joined);
    const std::string prefix = base == "/" ? base : base + "/";
    if (result != base && !result.starts_with(prefix))
        unsafe();

    // Each existing component below root must be itself, not a link; the
    // first missing one ends the check, as nothing below it can be a link.
    std::string reached = base == "/" ? "" : base;
    for (const std::string& component : path.components()) {
        reached += "/" + component;
        struct stat status;
        if (::lstat(reached.c_str(), &status) != 0)
            break;
        if (S_ISLNK(status.st_mode))
            unsafe();
    }
    return result;
}

} // namespace tervalane
