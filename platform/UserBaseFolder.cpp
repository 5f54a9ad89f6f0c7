/*
 * Finds a per-user folder by trying sources in order: the named variable, then $HOME, then the
 * password database. userBaseFolder() only puts the path together and reports a missing home as
 * nothing; createdUserFolder() builds on it, makes the folder and turns that case into an
 * exception.
 */
#include "platform/UserBaseFolder.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tervalane::platform {

namespace {

std::optional<std::string> homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when it has no fixed limit, so a size of 16384 is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is no error: the call returns 0 and leaves found null, so both are
    // tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    // pw_dir points into buffer, so it is copied into the result before buffer goes away.
    return found->pw_dir;
}

} // namespace

std::optional<std::string> userBaseFolder(const char* variable, const char* belowHome) {
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    const std::optional<std::string> home = homeFolder();
    if (!home)
        return std::nullopt;
    return *home + "/" + belowHome;
}

std::string createdUserFolder(const char* variable, const char* belowHome,
                              const std::string& below) {
    const std::optional<std::string> base = userBaseFolder(variable, belowHome);
    if (!base)
        throw std::system_error(ENOENT, std::generic_category(), "no home folder for this user");
    const std::string folder = below.empty() ? *base : *base + "/" + below;
    createFolders(folder, 0700);
    // Comes after the creation because realpath fails on a path that doesn't exist.
    return realPath(folder);
}

} // namespace tervalane::platform
