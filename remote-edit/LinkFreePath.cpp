/*
 * Walks a standardized path from the top down with lstat, which reports a link itself and not its
 * target, and stops at the first link.
 */
#include "remote-edit/LinkFreePath.h"

#include "platform/ApplicationSupportFolder.h"
#include "platform/StandardizedPath.h"

#include <sys/stat.h>
#include <system_error>

namespace tervalane::remoteEdit {

bool isLinkFree(const std::string& path) {
    if (!path.starts_with('/'))
        return false;
    const std::string standardized = platform::standardizedPath(path);
    std::size_t checked = 0;
    try {
        const std::string& base = platform::applicationSupportFolder();
        if (standardized == base)
            return true;
        // The added slash keeps a sibling such as /data/apps from counting as inside /data/app.
        if (standardized.starts_with(base + "/"))
            checked = base.size();
    } catch (const std::system_error&) {
        // Without a home there is no base: every component counts.
    }
    while (checked != std::string::npos && checked < standardized.size()) {
        // For /a/b the rounds check /a and then /a/b; the last search finds no slash and gives
        // npos, which takes the whole path and ends the loop.
        const std::size_t end = standardized.find('/', checked + 1);
        struct stat status;
        if (::lstat(standardized.substr(0, end).c_str(), &status) != 0)
            return true;
        if (S_ISLNK(status.st_mode))
            return false;
        checked = end;
    }
    return true;
}

} // namespace tervalane::remoteEdit
