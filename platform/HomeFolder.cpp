/*
 * Takes $HOME if it starts with a slash, otherwise asks the password database by real user id.
 */
#include "platform/HomeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tervalane::platform {

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may give -1 for no fixed limit. The entry's strings live in this buffer.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // A missing user can leave error at 0, hence ENOENT.
    if (!found)
        throw std::system_error(error ? error : ENOENT, std::generic_category(),
                                "no home folder for this user");
    return entry.pw_dir;
}

} // namespace tervalane::platform
