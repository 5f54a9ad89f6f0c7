/*
 * Makes, fills and removes private folders for incoming items, reaching them through directory
 * descriptors rather than repeated path lookups. Creation and removal both start from the opened
 * drops folder, which is made on demand, and act on a UUID name relative to it. Copying instead
 * takes the path that creation returned. No state is kept between calls, so the UUID in the folder
 * name is all that removal needs.
 */
#include "transfer/core/DropInbox.h"

#include "platform/ApplicationSupportFolder.h"
#include "platform/FileDescriptor.h"
#include "platform/PrivateFolder.h"
#include "platform/StandardizedPath.h"
#include "store/LocalFileCopy.h"
#include "store/LocalTree.h"
#include "transport/AsLocalIO.h"
#include "transport/CancellationToken.h"
#include "transport/RemotePath.h"
#include "transport/TervalaneError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tervalane::DropInbox {

namespace {

using platform::FileDescriptor;

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void failIO(int error) {
    throw TervalaneError::localIO(error);
}

// Opens name in folder as a folder that only we can change. made: whether
// this call created it, so that it gets exactly 0700 whatever the umask.
FileDescriptor openOwnFolder(int folder, const char* name, bool made) {
    FileDescriptor opened(::openat(folder, name, folderFlags));
    if (!opened)
        failIO(errno);
    if (made && ::fchmod(opened.get(), 0700) != 0)
        failIO(errno);
    struct stat status;
    if (::fstat(opened.get(), &status) != 0)
        failIO(errno);
    // Checked on the open descriptor, so the answer is about the folder in use even if its name is
    // changed meanwhile. Group or other write permission is refused with EPERM: 0755 passes, 0775
    // does not.
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        failIO(EPERM);
    return opened;
}

std::string applicationSupport() {
    return asLocalIO([] { return platform::applicationSupportFolder(); });
}

// The drops folder, created on the way when missing.
FileDescriptor openDrops() {
    return asLocalIO([] {
        return platform::openPrivateFolders(applicationSupport(), {"Tervalane", "Drops"});
    });
}

std::string lastComponent(const std::string& path) {
    const std::string standardized = platform::standardizedPath(path);
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole string is returned.
    return standardized.substr(standardized.rfind('/') + 1);
}

} // namespace

std::string create() {
    const FileDescriptor drops = openDrops();
    const std::string name = Uuid::random().text();
    // An existing name fails with EEXIST, so a folder already in use is never handed out again.
    if (::mkdirat(drops.get(), name.c_str(), 0700) != 0)
        failIO(errno);
    // Called for its mode change and ownership check; the returned descriptor closes at once.
    openOwnFolder(drops.get(), name.c_str(), true);
    return applicationSupport() + "/Tervalane/Drops/" + name;
}

std::vector<std::string> copy(const std::vector<std::string>& items, const std::string& into) {
    std::vector<std::string> copies;
    copies.reserve(items.size());
    for (const std::string& item : items) {
        if (!item.starts_with('/'))
            throw TervalaneError(TervalaneError::Case::unsafeName);
        const std::string name = lastComponent(item);
        RemotePath::validate(name);
        // Its own token, which nothing else holds: a copy is never stopped.
        const auto token = CancellationToken::make(0);
        copies.push_back(LocalFileCopy::copy(item, into, name, std::nullopt,
                                             [&token] { return token->isCancelled(); }));
    }
    return copies;
}

bool removeDropFolder(const Uuid& drop) noexcept {
    try {
        const FileDescriptor drops = openDrops();
        const std::string name = drop.text();
        struct stat named;
        if (::fstatat(drops.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(named.st_mode))
            return false;
        FileDescriptor folder(::openat(drops.get(), name.c_str(), folderFlags));
        struct stat opened;
        // The name could be given to another folder between the look and the open; differing
        // device or inode numbers stop the removal before anything is deleted.
        if (!folder || ::fstat(folder.get(), &opened) != 0 || opened.st_dev != named.st_dev ||
            opened.st_ino != named.st_ino)
            return false;
        localTree::removeContents(folder.get());
        // AT_REMOVEDIR removes only an empty folder, so the contents must go first.
        return ::unlinkat(drops.get(), name.c_str(), AT_REMOVEDIR) == 0;
    } catch (...) {
        return false;
    }
}

} // namespace tervalane::DropInbox
