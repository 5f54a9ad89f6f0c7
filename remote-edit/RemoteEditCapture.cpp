/*
 * Copies the Working file of an edit into a newly made snapshot folder and returns the snapshot's
 * id, size and SHA-256. The source stays open for the whole capture and is checked again after the
 * copy, so the result describes one unchanged file. The copy is then made read-only and synced
 * together with the folders above it. Until all that has succeeded, a guard takes the file and its
 * folder away again on the way out.
 */
#include "platform/FileSystem.h"
#include "remote-edit/CopyBytes.h"
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditFile.h"
#include "remote-edit/Sha256.h"
#include "transport/AsLocalIO.h"
#include "transport/CancellationToken.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane {

namespace {

std::string parentOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

std::string lastComponent(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

} // namespace

RemoteEdit::PublicationSnapshot RemoteEdit::captureWorking(CancellationToken& token) const {
    const RemoteEditFile working(file(LocalLocation::working().directory()));
    const Uuid id = Uuid::random();
    // The folders are cut from the end of this path: /e/P/S/a.txt would give /e/P/S as
    // snapshotFolder, /e/P as publications and a.txt as name.
    const std::string destination = file(LocalLocation::snapshot(id).directory());
    const std::string snapshotFolder = parentOf(destination);
    const std::string publications = parentOf(snapshotFolder);
    const std::string name = lastComponent(destination);

    // The id is new, so the folder is made here or the capture fails: no
    // folder somebody else made is ever written into or removed.
    asLocalIO([&] {
        platform::createFolders(publications, 0700);
        platform::createFolderExclusive(snapshotFolder, 0700);
    });
    const platform::FileDescriptor publicationsFolder =
        asLocalIO([&] { return platform::openFolderNoFollow(publications); });
    const platform::FileDescriptor snapshotFolderHandle = [&] {
        try {
            return platform::openFolderNoFollow(snapshotFolder);
        } catch (const std::system_error& failure) {
            ::unlinkat(publicationsFolder.get(), lastComponent(snapshotFolder).c_str(),
                       AT_REMOVEDIR);
            throw TervalaneError::localIO(failure.code().value());
        }
    }();
    // Declared before the guard, so it is still open when the guard's destructor needs it: locals
    // are destroyed in reverse order.
    platform::FileDescriptor snapshot;
    // No record names a part-written snapshot, so nothing else would ever
    // clear it, and a folder tree holding it could no longer be cleaned.
    struct Cleanup {
        int publications;
        std::string folderName;
        int folder;
        const std::string& name;
        // A reference, because the guard is built while this is still empty: it must see the
        // descriptor assigned later.
        const platform::FileDescriptor& snapshot;
        bool done = false;
        ~Cleanup() {
            if (done)
                return;
            if (snapshot)
                platform::unlinkIfSameFile(folder, name, snapshot.get());
            // Only an empty folder goes.
            ::unlinkat(publications, folderName.c_str(), AT_REMOVEDIR);
        }
    } cleanup{publicationsFolder.get(), lastComponent(snapshotFolder), snapshotFolderHandle.get(),
              name, snapshot};

    snapshot = asLocalIO(
        [&] { return platform::createExclusiveAt(snapshotFolderHandle.get(), name, 0600); });
    remoteEdit::Sha256 sha256;
    remoteEdit::copyBytes(working.descriptor(), snapshot.get(), working.size(), token, &sha256);
    // A write during the copy could leave a mix of old and new bytes in the snapshot, with a
    // digest that matches no state Working ever had.
    working.check();
    if (token.isCancelled())
        throw TervalaneError(TervalaneError::Case::cancelled);
    if (::fchmod(snapshot.get(), 0400) != 0)
        throw TervalaneError::localIO(errno);
    // The file goes first, then the folders from the inside out. A failure here still finds done
    // false, so the snapshot is removed.
    asLocalIO([&] {
        platform::syncDescriptor(snapshot.get());
        platform::syncDescriptor(snapshotFolderHandle.get());
        platform::syncDescriptor(publicationsFolder.get());
        syncDirectory(folder());
    });
    cleanup.done = true;
    return {id, working.size(), sha256.hexadecimal()};
}

} // namespace tervalane
