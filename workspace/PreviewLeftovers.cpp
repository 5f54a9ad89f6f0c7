/*
 * Clears leftover preview folders out of one parent folder. removeLeftoverPreviewFolders picks
 * names by prefix and hands each to removePreviewFolder, which checks the entry, opens it, unlinks
 * what it holds apart from folders and then tries to remove it. Errors are dropped along the way,
 * so one entry that cannot be removed does not stop the rest.
 */
#include "workspace/PreviewLeftovers.h"

#include "platform/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tervalane {

namespace {

constexpr std::string_view previewPrefix = "Tervalane-preview-";

// The names in an open folder, without "." and "..". The descriptor stays
// open; the listing uses its own duplicate.
std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    // fdopendir takes over its descriptor and closedir closes it, while the caller still needs its
    // own for unlinking. The duplicate shares the read position, so a second listing through the
    // same descriptor would start where the first ended.
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return names;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(listing);
    return names;
}

bool isOurPreviewFolder(const struct stat& status) {
    // The mask includes the set-id and sticky bits, so a folder with mode 01700 is not taken for a
    // preview folder.
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & 07777) == 0700;
}

void removePreviewFolder(int parent, const std::string& name) {
    struct stat listed {};
    if (::fstatat(parent, name.c_str(), &listed, AT_SYMLINK_NOFOLLOW) != 0 ||
        !isOurPreviewFolder(listed))
        return;
    platform::FileDescriptor folder(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    // The name may have been swapped between the look and the open.
    if (!folder || ::fstat(folder.get(), &opened) != 0 || opened.st_dev != listed.st_dev ||
        opened.st_ino != listed.st_ino)
        return;
    for (const std::string& inside : namesIn(folder.get())) {
        struct stat status {};
        // A link counts as a non-folder here: unlinkat removes the link itself and leaves its
        // target alone.
        if (::fstatat(folder.get(), inside.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(status.st_mode))
            ::unlinkat(folder.get(), inside.c_str(), 0);
    }
    // Fails, and keeps the folder, when anything is left in it.
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

} // namespace

void removeLeftoverPreviewFolders(const std::string& parent) {
    platform::FileDescriptor folder(
        ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return;
    for (const std::string& name : namesIn(folder.get()))
        if (name.starts_with(previewPrefix) && name.size() > previewPrefix.size())
            removePreviewFolder(folder.get(), name);
}

} // namespace tervalane
