/*
 * Walks from a root folder to a file one component at a time, refusing a symbolic link at each
 * step. O_NOFOLLOW guards just the last component of a path, which is why a joined path would not
 * do.
 */
#include "transfer/core/UploadSourceOpening.h"

#include "transport/RemotePath.h"
#include "transport/TervalaneError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tervalane {

namespace {

using platform::FileDescriptor;

FileDescriptor openedAt(int folder, const char* name, int flags) {
    int descriptor;
    // A signal can interrupt the open before it has done anything, so it is repeated.
    do
        descriptor = ::openat(folder, name, flags | O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        throw TervalaneError::localIO(errno);
    return FileDescriptor(descriptor);
}

} // namespace

FileDescriptor openUploadSource(const std::string& root, const std::vector<std::string>& source,
                                std::optional<std::uint64_t> rootInode) {
    if (source.empty())
        throw TervalaneError(TervalaneError::Case::invalidStage);
    for (const std::string& component : source)
        RemotePath::validate(component);

    FileDescriptor folder = openedAt(AT_FDCWD, root.c_str(), O_DIRECTORY);
    // The path may by now lead to another folder, so the opened one is compared by inode.
    if (rootInode) {
        struct stat status;
        if (::fstat(folder.get(), &status) != 0 || status.st_ino != *rootInode)
            throw TervalaneError(TervalaneError::Case::invalidStage);
    }
    // For {"a", "b", "f"} this opens a and b, leaving f for the final open.
    for (std::size_t index = 0; index + 1 < source.size(); ++index)
        folder = openedAt(folder.get(), source[index].c_str(), O_DIRECTORY);
    return openedAt(folder.get(), source.back().c_str(), O_NONBLOCK);
}

} // namespace tervalane
