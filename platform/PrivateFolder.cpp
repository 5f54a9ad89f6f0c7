/*
 * Walks down from a base folder one name at a time, creating what is absent and refusing a level
 * that others could write to. Each level is opened relative to the descriptor of the one above, so
 * renaming a parent path meanwhile cannot redirect the walk; path serves just the error messages.
 * With no names the base folder itself is returned, without the ownership check.
 */
#include "platform/PrivateFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tervalane::platform {

namespace {

[[noreturn]] void fail(int error, const std::string& call, const std::string& path) {
    throw std::system_error(error, std::generic_category(), call + " " + path);
}

FileDescriptor openFolderAt(int parent, const std::string& name, int extraFlags,
                            const std::string& path) {
    int descriptor;
    do
        descriptor =
            ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        fail(errno, "open", path);
    return FileDescriptor(descriptor);
}

} // namespace

FileDescriptor openPrivateFolders(const std::string& base, const std::vector<std::string>& names) {
    FileDescriptor folder = openFolderAt(AT_FDCWD, base, 0, base);
    std::string path = base;
    for (const std::string& name : names) {
        path += "/" + name;
        // Creating first and accepting EEXIST leaves no gap between a check and the creation.
        const bool created = ::mkdirat(folder.get(), name.c_str(), 0700) == 0;
        if (!created && errno != EEXIST)
            fail(errno, "mkdir", path);
        FileDescriptor next = openFolderAt(folder.get(), name, O_NOFOLLOW, path);
        // The umask may have taken bits away; a new folder is exactly 0700.
        if (created && ::fchmod(next.get(), 0700) != 0)
            fail(errno, "fchmod", path);
        struct stat status;
        if (::fstat(next.get(), &status) != 0)
            fail(errno, "fstat", path);
        // Read bits are allowed: 0755 passes, 0775 fails on group write.
        if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            fail(EPERM, "not a private folder:", path);
        folder = std::move(next);
    }
    return folder;
}

} // namespace tervalane::platform
