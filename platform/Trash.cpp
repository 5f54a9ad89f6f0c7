/*
 * Moves an item into a freedesktop trash folder by writing its info file first and renaming the
 * item second. moveToTrash splits a path, opens the parent folder and, unless given a trash, asks
 * trashFolderFor for one; moveToTrashAt then works relative to open folder descriptors. A trash
 * that cannot be used is reported as TrashUnavailable, while fail() turns other failed calls into
 * std::system_error.
 */
#include "platform/Trash.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/UserBaseFolder.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tervalane::platform {

namespace {

// Takes the error from errno, so nothing that may change errno can run between the failed call and
// this one.
[[noreturn]] void fail(const char* call, const std::string& what) {
    throw std::system_error(errno, std::generic_category(), std::string(call) + " " + what);
}

// Once a name has been tried this often the trash is treated as unusable.
constexpr int largestSuffix = 10'000;

FileDescriptor openSubfolder(int trash, const char* name) {
    if (::mkdirat(trash, name, 0700) != 0 && errno != EEXIST)
        throw TrashUnavailable(std::string("cannot make the trash's ") + name + " folder");
    // EEXIST above may also mean a link or a plain file of that name; these flags refuse both.
    const int folder = ::openat(trash, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        throw TrashUnavailable(std::string("cannot open the trash's ") + name + " folder");
    return FileDescriptor(folder);
}

// Local time without a zone, always in the fixed form that strftime builds here.
std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    struct tm local;
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// write may take only part of the bytes, so each round continues after those already written; an
// interrupted call is simply repeated.
void writeAll(int file, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            fail("write", "trash info");
        written += static_cast<std::size_t>(count);
    }
}

// "/a/b" gives "/a" and "/a" gives "/". The path must contain a slash, or it comes back unchanged.
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

struct stat pathStatus(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        fail("stat", path);
    return status;
}

// name in folder is, or is made (0700), a real folder that uid owns.
bool ownFolderAt(int folder, const std::string& name, uid_t uid) {
    if (::mkdirat(folder, name.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    const int opened =
        ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0)
        return false;
    const FileDescriptor own(opened);
    // The owner is read from the descriptor, so it belongs to the very folder that openat
    // accepted, whatever happens to the name meanwhile.
    return statusOf(own.get()).st_uid == uid;
}

} // namespace

std::string homeTrashFolder() {
    try {
        // A system error here only means that this trash cannot be used, so it is rethrown as the
        // type callers expect for that.
        return createdUserFolder("XDG_DATA_HOME", ".local/share", "Trash");
    } catch (const std::system_error& failure) {
        throw TrashUnavailable(std::string("no home trash: ") + failure.what());
    }
}

std::string topTrashFolder(const std::string& topdir, uid_t uid) {
    const FileDescriptor top = [&] {
        const int opened = ::open(topdir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (opened < 0)
            throw TrashUnavailable("cannot open the top folder " + topdir);
        return FileDescriptor(opened);
    }();
    const std::string user = std::to_string(uid);
    // A shared ".Trash" counts only as a real sticky folder: otherwise anyone
    // could have made it, or made it point elsewhere.
    struct stat shared {};
    if (::fstatat(top.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) != 0) {
        // The name may have changed since fstatat, so the open refuses links and non-folders once
        // more.
        const int sharedFolder =
            ::openat(top.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sharedFolder >= 0) {
            const FileDescriptor sharedTrash(sharedFolder);
            if (ownFolderAt(sharedTrash.get(), user, uid))
                return topdir + "/.Trash/" + user;
        }
    }
    // Also reached when the shared folder is fine but the user's folder in it is not. For uid 1000
    // and "/media/disk" the result is "/media/disk/.Trash-1000".
    const std::string own = ".Trash-" + user;
    if (!ownFolderAt(top.get(), own, uid))
        throw TrashUnavailable("no usable trash in " + topdir);
    return (topdir == "/" ? "" : topdir) + "/" + own;
}

std::string trashFolderFor(const std::string& folder) {
    const std::string home = homeTrashFolder();
    // Items are moved by rename, which cannot cross file systems, so the device decides which
    // trash will do.
    const dev_t device = pathStatus(folder).st_dev;
    if (pathStatus(home).st_dev == device)
        return home;
    // The highest folder above the item on its device is where it is mounted.
    std::string topdir = folder;
    // For "/media/disk/docs" the walk goes up to "/media/disk" and stops there, because "/media"
    // is on another device.
    while (topdir != "/") {
        const std::string parent = parentOf(topdir);
        if (pathStatus(parent).st_dev != device)
            break;
        topdir = parent;
    }
    if (topdir == "/")
        throw TrashUnavailable("the home trash is on another file system than " + folder);
    return topTrashFolder(topdir, ::getuid());
}

// Works on bytes, not characters: a space becomes %20 and "é" in UTF-8 becomes %C3%A9. The bytes
// are unsigned so that the shift below gives an index from 0 to 15.
std::string trashInfoPath(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char byte : path) {
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                           byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            encoded += static_cast<char>(byte);
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return encoded;
}

std::string moveToTrashAt(int folder, const std::string& folderPath, const std::string& name,
                          const std::string& trash) {
    const int trashDescriptor =
        ::open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (trashDescriptor < 0)
        throw TrashUnavailable("cannot open the trash folder " + trash);
    const FileDescriptor trashFolderDescriptor(trashDescriptor);
    const FileDescriptor files = openSubfolder(trashDescriptor, "files");
    const FileDescriptor info = openSubfolder(trashDescriptor, "info");

    // Comparing devices before the loop reports a foreign file system without creating an info
    // file first.
    const struct stat item = statusAt(folder, name);
    if (item.st_dev != statusOf(files.get()).st_dev)
        throw TrashUnavailable("the trash is on another file system than " + folderPath);

    const std::string path = (folderPath == "/" ? "" : folderPath) + "/" + name;
    const std::string contents =
        "[Trash Info]\nPath=" + trashInfoPath(path) + "\nDeletionDate=" + deletionDate() + "\n";
    for (int suffix = 1; suffix <= largestSuffix; ++suffix) {
        // The first try is the bare name, then "name 2", "name 3" and so on; the number goes after
        // any extension, as in "a.txt 2".
        const std::string candidate = suffix == 1 ? name : name + " " + std::to_string(suffix);
        const std::string infoName = candidate + ".trashinfo";
        FileDescriptor infoFile;
        try {
            infoFile = createExclusiveAt(info.get(), infoName, 0600);
        } catch (const std::system_error& failure) {
            // Another item already holds this name in the trash, so the next suffix is tried.
            if (failure.code().value() == EEXIST)
                continue;
            throw;
        }
        // The info file is written and synced before the item moves, so an interruption between
        // the two steps cannot leave a trashed item without its origin.
        try {
            writeAll(infoFile.get(), contents);
            syncDescriptor(infoFile.get());
            syncDescriptor(info.get());
        } catch (...) {
            unlinkIfSameFile(info.get(), infoName, infoFile.get());
            throw;
        }
        // "files" can hold an item that has no info file. RENAME_NOREPLACE then fails with EEXIST
        // instead of overwriting it, and the next suffix is tried after the reservation is
        // dropped.
        if (::renameat2(folder, name.c_str(), files.get(), candidate.c_str(), RENAME_NOREPLACE) !=
            0) {
            // The cleanup makes calls of its own that may change errno, so the rename's error is
            // kept and put back for fail().
            const int error = errno;
            unlinkIfSameFile(info.get(), infoName, infoFile.get());
            if (error == EEXIST)
                continue;
            // Equal device numbers do not rule this out: rename also refuses to cross between two
            // mounts of one file system.
            if (error == EXDEV)
                throw TrashUnavailable("the trash is on another file system than " + path);
            errno = error;
            fail("renameat2", path);
        }
        // The rename changed two folders, so both the new and the old one are synced.
        syncDescriptor(files.get());
        syncDescriptor(folder);
        return trash + "/files/" + candidate;
    }
    throw TrashUnavailable("no free name in the trash for " + path);
}

std::string moveToTrash(const std::string& path, const std::optional<std::string>& trashFolder) {
    const std::size_t slash = path.rfind('/');
    // Refuses relative paths, "/" itself and paths ending in a slash, as none of them leaves a
    // name to move.
    if (!path.starts_with('/') || slash + 1 >= path.size()) {
        // No system call has failed at this point, so errno is set by hand for fail() to report.
        errno = EINVAL;
        fail("trash", path);
    }
    const std::string folderPath = parentOf(path);
    const int opened = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        fail("open", folderPath);
    const FileDescriptor folder(opened);
    return moveToTrashAt(folder.get(), folderPath, path.substr(slash + 1),
                         trashFolder ? *trashFolder : trashFolderFor(folderPath));
}

} // namespace tervalane::platform
