#include "platform/ApplicationSupportFolder.h"

#include "platform/FileSystem.h"
#include "platform/HomeFolder.h"

#include <cstdlib>

namespace tervalane::platform {

std::string resolveApplicationSupportFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // The XDG rules say a relative value is invalid and must be ignored.
    std::string folder =
        dataHome && dataHome[0] == '/' ? std::string(dataHome) : homeFolder() + "/.local/share";
    createFolders(folder, 0700);
    return realPath(folder);
}

const std::string& applicationSupportFolder() {
    static const std::string folder = resolveApplicationSupportFolder();
    return folder;
}

} // namespace tervalane::platform
