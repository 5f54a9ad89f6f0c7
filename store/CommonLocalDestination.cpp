/*
 * Looks up the home folder of the real user id in the user database, growing the buffer as needed.
 */
#include "store/CommonLocalDestination.h"

#include "platform/StandardizedPath.h"
#include "store/LocalPlaceError.h"
#include "store/LocalPlacePath.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tervalane {

std::string currentUserHome() {
    const auto unavailable = [] {
        return LocalPlaceError(LocalPlaceError::Case::homeUnavailable);
    };
    // May be -1 when the system sets no limit; values outside 1 to 1,048,576 give way to 16,384.
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size =
        suggested >= 1 && suggested <= 1'048'576 ? static_cast<std::size_t>(suggested) : 16'384;
    for (;;) {
        std::vector<char> buffer(size, '\0');
        passwd entry{};
        passwd* found = nullptr;
        int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // Doubling stops at 1,048,576: from 16,384 that is six retries, after which ERANGE counts
        // as a failure.
        if (error == ERANGE && size <= 524'288) {
            size *= 2;
            continue;
        }
        if (error != 0 || !found || !entry.pw_dir || !validLocalPlacePath(entry.pw_dir))
            throw unavailable();
        return platform::standardizedPath(entry.pw_dir);
    }
}

} // namespace tervalane
