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

[[noreturn]] void fail(const char* call, const std::string& what) {
    throw std::system_error(errno, std::generic_category(), std::string(call) + " " + what);
}

// Once a name has been tried this often the trash is treated as unusable.
constexpr int largestSuffix = 10'000;

FileDescriptor openSubfolder(int trash, const char* name) {
    if (::mkdirat(trash, name, 0700) != 0 && errno != EEXIST)
        throw TrashUnavailable(std::string("cannot make the trash's ") + name + " folder");
    const int folder = ::openat(trash, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        throw TrashUnavailable(std::string("cannot open the trash's ") + name + " folder");
    return FileDescriptor(folder);
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    struct tm local;
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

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

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string homeTrashFolder() {
    try {
        return createdUserFolder("XDG_DATA_HOME", ".local/share", "Trash");
    } catch (const std::system_error& failure) {
        throw TrashUnavailable(std::string("no home trash: ") + failure.what());
    }
}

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

std::string moveToTrash(const std::string& path, const std::optional<std::string>& trashFolder) {
    const std::size_t slash = path.rfind('/');
    if (!path.starts_with('/') || slash + 1 >= path.size()) {
        errno = EINVAL;
        fail("trash", path);
    }
    const std::string name = path.substr(slash + 1);
    const std::string trash = trashFolder ? *trashFolder : homeTrashFolder();
    const int trashDescriptor =
        ::open(trash.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (trashDescriptor < 0)
        throw TrashUnavailable("cannot open the trash folder " + trash);
    const FileDescriptor trashFolderDescriptor(trashDescriptor);
    const FileDescriptor files = openSubfolder(trashDescriptor, "files");
    const FileDescriptor info = openSubfolder(trashDescriptor, "info");

    const struct stat item = linkStatus(path);
    if (item.st_dev != statusOf(files.get()).st_dev)
        throw TrashUnavailable("the trash is on another file system than " + path);

    const std::string contents =
        "[Trash Info]\nPath=" + trashInfoPath(path) + "\nDeletionDate=" + deletionDate() + "\n";
    for (int suffix = 1; suffix <= largestSuffix; ++suffix) {
        const std::string candidate = suffix == 1 ? name : name + "." + std::to_string(suffix);
        const std::string infoName = candidate + ".trashinfo";
        FileDescriptor infoFile;
        try {
            infoFile = createExclusiveAt(info.get(), infoName, 0600);
        } catch (const std::system_error& failure) {
            if (failure.code().value() == EEXIST)
                continue;
            throw;
        }
        try {
            writeAll(infoFile.get(), contents);
            syncDescriptor(infoFile.get());
            syncDescriptor(info.get());
        } catch (...) {
            unlinkIfSameFile(info.get(), infoName, infoFile.get());
            throw;
        }
        if (::renameat2(AT_FDCWD, path.c_str(), files.get(), candidate.c_str(), RENAME_NOREPLACE) !=
            0) {
            const int error = errno;
            unlinkIfSameFile(info.get(), infoName, infoFile.get());
            if (error == EEXIST)
                continue;
            if (error == EXDEV)
                throw TrashUnavailable("the trash is on another file system than " + path);
            errno = error;
            fail("renameat2", path);
        }
        syncDescriptor(files.get());
        syncFolder(parentOf(path));
        return trash + "/files/" + candidate;
    }
    throw TrashUnavailable("no free name in the trash for " + path);
}

} // namespace tervalane::platform
