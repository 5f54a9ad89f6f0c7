/*
 * Lists a folder through a fresh open, handing the new descriptor to a DIR stream whose closing
 * also closes it. Failures throw with the errno of the call.
 */
#include "platform/FolderEntries.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace tervalane::platform {

namespace {

struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
};

[[noreturn]] void fail(const char* call) {
    throw std::system_error(errno, std::generic_category(), call);
}

} // namespace

std::vector<std::string> folderEntryNames(int folder) {
    // A duplicated descriptor would share the caller's read position; opening "." gives a separate
    // one.
    int descriptor = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        fail("openat");
    std::unique_ptr<DIR, CloseListing> listing(::fdopendir(descriptor));
    if (!listing) {
        // The stream did not take the descriptor, so it is closed here, with errno kept for the
        // message.
        int error = errno;
        ::close(descriptor);
        errno = error;
        fail("fdopendir");
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on error, so only an errno cleared before each call
    // tells them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
        errno = 0;
    }
    if (errno != 0)
        fail("readdir");
    return names;
}

} // namespace tervalane::platform
