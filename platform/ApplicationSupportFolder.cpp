#include "platform/ApplicationSupportFolder.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tervalane::platform {

namespace {

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (!found)
        throw std::system_error(error ? error : ENOENT, std::generic_category(),
                                "no home folder for this user");
    return entry.pw_dir;
}

} // namespace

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
