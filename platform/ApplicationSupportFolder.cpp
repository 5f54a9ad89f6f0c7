#include "platform/ApplicationSupportFolder.h"

#include "platform/FileSystem.h"
#include "platform/HomeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace tervalane::platform {

std::string resolveApplicationSupportFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // The XDG rules say a relative value is invalid and must be ignored.
    std::string folder;
    if (dataHome && dataHome[0] == '/') {
        folder = dataHome;
    } else {
        // The stored data must not be created below "/": no home is an error here.
        const std::optional<std::string> home = homeFolder();
        if (!home)
            throw std::system_error(ENOENT, std::generic_category(),
                                    "no home folder for this user");
        folder = *home + "/.local/share";
    }
    createFolders(folder, 0700);
    return realPath(folder);
}

const std::string& applicationSupportFolder() {
    static const std::string folder = resolveApplicationSupportFolder();
    return folder;
}

} // namespace tervalane::platform
