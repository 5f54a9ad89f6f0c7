/*
 * Deletes an edit's folder by opening it once and running the checks and the emptying on that
 * descriptor, so a name that changes meanwhile cannot redirect them.
 */
#include "remote-edit/EditFolderRemoval.h"

#include "platform/ApplicationSupportFolder.h"
#include "platform/FileDescriptor.h"
#include "platform/PrivateFolder.h"
#include "remote-edit/RemoteEdit.h"
#include "store/LocalTree.h"

#include <fcntl.h>
#include <unistd.h>

namespace tervalane {

namespace remoteEdit {

void removeFolderAt(int edits, const std::string& name, const std::optional<FolderMade>& made) {
    // O_NOFOLLOW makes the open fail on a link, and O_DIRECTORY on anything that is not a folder.
    const platform::FileDescriptor folder(
        ::openat(edits, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status, parent;
    // A device other than the parent's means something is mounted here, and it is left alone.
    if (!folder || ::fstat(folder.get(), &status) != 0 || ::fstat(edits, &parent) != 0 ||
        status.st_dev != parent.st_dev)
        return;
    // An inode number is unique only within its file system, so both values are compared.
    if (made && (status.st_dev != made->device || status.st_ino != made->inode))
        return;
    // AT_REMOVEDIR removes only an empty folder, so the contents go first.
    localTree::removeContents(folder.get());
    ::unlinkat(edits, name.c_str(), AT_REMOVEDIR);
}

} // namespace remoteEdit

void RemoteEdit::removeEditFolder() const {
    try {
        const platform::FileDescriptor edits = platform::openPrivateFolders(
            platform::applicationSupportFolder(), {"Tervalane", "Edits"});
        remoteEdit::removeFolderAt(edits.get(), id_.text());
    } catch (const std::exception&) {
        // Without a private Edits folder there is nothing of ours to remove.
    }
}

} // namespace tervalane
