/*
 * Keeps the folder in a function-local static, which C++ initializes once even when several
 * threads make the first call together.
 */
#include "platform/ApplicationSupportFolder.h"

#include "platform/UserBaseFolder.h"

namespace tervalane::platform {

std::string resolveApplicationSupportFolder() {
    return createdUserFolder("XDG_DATA_HOME", ".local/share");
}

const std::string& applicationSupportFolder() {
    static const std::string folder = resolveApplicationSupportFolder();
    return folder;
}

} // namespace tervalane::platform
