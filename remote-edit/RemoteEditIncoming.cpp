/*
 * Replaces the Working file with bytes from an open descriptor. They are written to a temporary
 * file in the same folder, synced, and renamed over Working, so a reader of that path finds the
 * old file or the complete new one. A failure before the rename leaves Working as it was.
 */
#include "platform/FileSystem.h"
#include "remote-edit/CopyBytes.h"
#include "remote-edit/RemoteEdit.h"
#include "transport/AsLocalIO.h"
#include "transport/TervalaneError.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace tervalane {

void RemoteEdit::setWorkingSource(int descriptor, std::int64_t size, CancellationToken& token,
                                  const std::function<void()>& checkSource) const {
    const std::string working = file(LocalLocation::working().directory());
    const std::size_t slash = working.rfind('/');
    const std::string name = working.substr(slash + 1);
    // In the same folder as Working, because a rename cannot cross file systems; the random part
    // keeps two runs from choosing the same name.
    const std::string temporary = ".incoming-" + Uuid::random().text();
    const platform::FileDescriptor folder =
        asLocalIO([&] { return platform::openFolderNoFollow(working.substr(0, slash)); });
    const platform::FileDescriptor incoming(
        ::openat(folder.get(), temporary.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!incoming)
        throw TervalaneError::localIO(errno);
    // Once renamed, the temporary name is gone and Working is the new file:
    // nothing may be unlinked then.
    struct Cleanup {
        int folder;
        const std::string& name;
        int file;
        bool renamed = false;
        ~Cleanup() {
            if (!renamed)
                platform::unlinkIfSameFile(folder, name, file);
        }
    } cleanup{folder.get(), temporary, incoming.get()};

    // Asked before and after the copy, so a source that changed in between is refused while
    // Working is still untouched. The function must not be empty: calling an empty std::function
    // throws.
    checkSource();
    remoteEdit::copyBytes(descriptor, incoming.get(), size, token);
    checkSource();
    asLocalIO([&] { platform::syncDescriptor(incoming.get()); });
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0)
        throw TervalaneError::localIO(errno);
    // Set before the folder sync: if that sync fails the caller gets an error, yet Working is
    // already the new file.
    cleanup.renamed = true;
    asLocalIO([&] { platform::syncDescriptor(folder.get()); });
}

} // namespace tervalane
