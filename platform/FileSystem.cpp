/*
 * Wraps POSIX file calls so that a failure surfaces as a std::system_error, while a few probes
 * answer false or nothing instead. The openat calls go through one helper that retries
 * interruptions and hands back an owning descriptor. Functions taking a folder descriptor keep
 * addressing that same folder even if its path is renamed meanwhile. Replacing a file is the
 * longest route: temporary file, write, mode, sync, close, the caller's last check, rename, then a
 * sync of the folder.
 */
#include "platform/FileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tervalane::platform {

namespace {

// Reads errno itself, so a caller must let no other call change it between the failure and this
// one, or must put it back first.
[[noreturn]] void fail(const char* call, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), std::string(call) + " " + path);
}

// folder is AT_FDCWD for a path.
FileDescriptor openNoFollowAt(int folder, const std::string& name, int flags, mode_t mode) {
    int descriptor;
    // A signal can interrupt the open before it completes; that is no failure, so the same open is
    // tried again.
    do
        descriptor = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        fail("open", name);
    return FileDescriptor(descriptor);
}

FileDescriptor openNoFollow(const std::string& path, int flags, mode_t mode) {
    return openNoFollowAt(AT_FDCWD, path, flags, mode);
}

void writeAll(const FileDescriptor& file, std::string_view bytes, const std::string& path) {
    // A write may take only part of the bytes. If 4 of 10 are taken, the view shrinks to the last
    // 6 and the loop goes on with those.
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            fail("write", path);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

// There is no O_TRUNC, so a file that already exists keeps its content and its mode; mode counts
// only for a new file and is subject to the umask.
FileDescriptor openOrCreateNoFollow(const std::string& path, mode_t mode) {
    return openNoFollow(path, O_RDWR | O_CREAT, mode);
}

FileDescriptor createExclusive(const std::string& path, mode_t mode) {
    return openNoFollow(path, O_RDWR | O_CREAT | O_EXCL, mode);
}

void createFolderExclusive(const std::string& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0)
        fail("mkdir", path);
}

void createFolders(const std::string& path, mode_t mode) {
    // Starting at 1 skips the leading slash. For "/a/b" the first pass makes "/a" and the second
    // finds no further slash, makes "/a/b" and returns. An empty path makes nothing.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string prefix = path.substr(0, end);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), mode) != 0) {
            struct stat status;
            // stat follows links, so a symbolic link to a folder passes as an existing folder. A
            // dangling link fails here with the errno of stat.
            if (errno != EEXIST || ::stat(prefix.c_str(), &status) != 0)
                fail("mkdir", prefix);
            if (!S_ISDIR(status.st_mode)) {
                // mkdir said only EEXIST; the error is set by hand to tell that something other
                // than a folder is in the way.
                errno = ENOTDIR;
                fail("mkdir", prefix);
            }
        }
        if (end == std::string::npos)
            return;
    }
}

void renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        fail("renameat2", from + " -> " + to);
}

void syncFolder(const std::string& path) {
    FileDescriptor folder = openNoFollow(path, O_RDONLY | O_DIRECTORY, 0);
    if (::fsync(folder.get()) != 0)
        fail("fsync", path);
}

std::optional<std::string> readRegularFile(const FileDescriptor& file, off_t largest) {
    struct stat status;
    // The size limit is tested before the buffer is allocated, so an oversized file costs no
    // memory.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largest)
        return std::nullopt;
    // The size is fixed here and reading starts at the descriptor's current position, so the
    // caller must pass a file still at its start. An empty file returns an empty string, not
    // nothing.
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the size fstat gave, for instance because it was cut
        // short meanwhile; a partial result is not returned.
        if (got <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

void replaceFile(const std::string& path, std::string_view bytes, mode_t mode,
                 const std::function<bool()>& beforeReplace) {
    // For "a/b" the folder is "a" and for "/b" it is "/". Without a slash it is ".", and since
    // npos + 1 wraps to 0 the temporary name below gets no folder prefix. Being in the same folder
    // keeps the final rename within one file system.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    // Our own temporary names all begin ".tervalane-", so listings and comparisons skip them.
    // Of fixed length, so a destination name at the file system's limit still has one.
    std::string temporary = path.substr(0, slash + 1) + ".tervalane-replace-XXXXXX";
    // mkostemp writes the chosen name over the X's in temporary, so from here on the string names
    // the real file.
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file)
        fail("mkostemp", temporary);
    try {
        writeAll(file, bytes, temporary);
        // Exactly mode, whatever the umask.
        if (::fchmod(file.get(), mode) != 0)
            fail("fchmod", temporary);
        // The content must reach the disk before the rename; otherwise a crash could leave the new
        // name on a file with missing data.
        if (::fsync(file.get()) != 0)
            fail("fsync", temporary);
        // release gives up ownership first, so the destructor does not close the same number
        // again, even when close reports an error.
        if (::close(file.release()) != 0)
            fail("close", temporary);
        if (beforeReplace && !beforeReplace()) {
            errno = ECANCELED;
            fail("replace", path);
        }
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            fail("rename", temporary + " -> " + path);
    } catch (const std::system_error&) {
        ::unlink(temporary.c_str());
        // The exception already carries the original errno, so the unlink above cannot disturb
        // what the caller sees.
        throw;
    }
    // Resolved first: the user may keep the folder behind a symbolic link.
    syncFolder(realPath(folder));
}

std::string realPath(const std::string& path) {
    // With a null buffer realpath allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved)
        fail("realpath", path);
    return resolved.get();
}

struct stat statusOf(int descriptor) {
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        fail("fstat", "descriptor " + std::to_string(descriptor));
    return status;
}

struct stat statusAt(int folder, const std::string& name) {
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        fail("fstatat", name);
    return status;
}

struct stat linkStatus(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        fail("lstat", path);
    return status;
}

bool existsAt(int folder, const std::string& name) {
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    // Only ENOENT proves absence. Other errors, such as a denied search, leave the question open
    // and must not read as false.
    if (errno != ENOENT)
        fail("fstatat", name);
    return false;
}

bool isSameFileAt(int folder, const std::string& name, int descriptor) {
    struct stat named, open;
    return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(descriptor, &open) == 0 && FileIdentity::of(named) == FileIdentity::of(open);
}

bool isSameFileAtPath(const std::string& path, int descriptor) {
    struct stat named, open;
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(descriptor, &open) == 0 &&
           FileIdentity::of(named) == FileIdentity::of(open);
}

FileDescriptor openFolderNoFollow(const std::string& path) {
    return openNoFollow(path, O_RDONLY | O_DIRECTORY, 0);
}

FileDescriptor createExclusiveAt(int folder, const std::string& name, mode_t mode) {
    return openNoFollowAt(folder, name, O_RDWR | O_CREAT | O_EXCL, mode);
}

void renameNoReplaceAt(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    // EINVAL is how a file system without the flag answers (older NFS, some FUSE).
    const int renameError = errno;
    struct stat status;
    // EINVAL also has other causes, so the fallback is limited to regular files, which can be
    // given a second hard link.
    if (renameError == EINVAL &&
        ::fstatat(folder, from.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
        linkThenUnlinkAt(folder, from, to);
        return;
    }
    errno = renameError;
    fail("renameat2", from + " -> " + to);
}

void linkThenUnlinkAt(int folder, const std::string& from, const std::string& to) {
    struct stat status = statusAt(folder, from);
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        fail("linkat", from + " -> " + to);
    }
    // linkat refuses a name that is taken, which gives the same no-replace guarantee as the
    // exclusive rename.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0)
        fail("linkat", from + " -> " + to);
    // The file is published under its new name now; a failure here only leaves
    // the old name too, for the caller's clean-up of its own names.
    ::unlinkat(folder, from.c_str(), 0);
}

void unlinkAt(int folder, const std::string& name) {
    if (::unlinkat(folder, name.c_str(), 0) != 0)
        fail("unlinkat", name);
}

bool unlinkIfSameFile(int folder, const std::string& name, int descriptor) noexcept {
    return isSameFileAt(folder, name, descriptor) && ::unlinkat(folder, name.c_str(), 0) == 0;
}

void syncDescriptor(int descriptor) {
    if (::fsync(descriptor) != 0)
        fail("fsync", "descriptor " + std::to_string(descriptor));
}

FileDescriptor duplicate(int descriptor) {
    // The 0 asks for the lowest free number. The copy shares the file position and any flock with
    // the original, though each is closed separately.
    int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        fail("fcntl", "descriptor " + std::to_string(descriptor));
    return FileDescriptor(copy);
}

LockOutcome tryLockExclusive(const FileDescriptor& file) {
    int result;
    do
        result = ::flock(file.get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return LockOutcome::locked;
    // EWOULDBLOCK is the expected answer when another open of the file holds a conflicting lock,
    // so it is a result and not an exception.
    if (errno == EWOULDBLOCK)
        return LockOutcome::heldElsewhere;
    fail("flock", "descriptor " + std::to_string(file.get()));
}

} // namespace tervalane::platform
