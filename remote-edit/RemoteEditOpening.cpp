/*
 * Opens a remote file for editing: it returns a retained working copy if the search finds one, and
 * otherwise downloads the file into a new edit folder. There the download becomes the read-only
 * Original, and Working is copied from it. Files and folders are synced before the record is
 * saved, and only then is the folder marked to be kept. A failure or cancellation before that
 * point removes the new folder, so no record is left pointing at a half-made copy.
 */
#include "platform/ApplicationSupportFolder.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"
#include "remote-edit/CopyBytes.h"
#include "remote-edit/EditFolderRemoval.h"
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditPreparationLease.h"
#include "store/SiteStore.h"
#include "transfer/core/SafeDownload.h"
#include "transport/AsLocalIO.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/CurlTransport.h"
#include "transport/RemotePath.h"
#include "transport/TervalaneError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane {

namespace {

using platform::FileDescriptor;

void throwIfCancelled(const CancellationToken& token) {
    if (token.isCancelled())
        throw TervalaneError(TervalaneError::Case::cancelled);
}

[[noreturn]] void unknownSize() {
    throw TervalaneError(TervalaneError::Case::unknownSize);
}

// O_NOFOLLOW refuses a link as the last component, and O_DIRECTORY anything that is not a folder.
FileDescriptor openFolderAt(int parent, const char* name) {
    const int opened = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0)
        throw TervalaneError::localIO(errno);
    return FileDescriptor(opened);
}

// Fails if the name exists. The mode is set again through the descriptor because mkdirat applies
// the umask: with a umask of 0200, 0700 would come out as 0500.
FileDescriptor makeFolderAt(int parent, const char* name) {
    if (::mkdirat(parent, name, 0700) != 0)
        throw TervalaneError::localIO(errno);
    FileDescriptor folder = openFolderAt(parent, name);
    if (::fchmod(folder.get(), 0700) != 0)
        throw TervalaneError::localIO(errno);
    return folder;
}

void sync(int descriptor) {
    asLocalIO([&] { platform::syncDescriptor(descriptor); });
}

// The edit folder of a new copy: made here, never one that was already
// there, and removed again on every failure while it is still that folder.
class NewEditFolder {
public:
    explicit NewEditFolder(const std::string& name)
        : edits_(asLocalIO([] {
              return platform::openPrivateFolders(platform::applicationSupportFolder(),
                                                  {"Tervalane", "Edits"});
          })),
          name_(name) {
        // An existing folder gets its own error, so a caller can tell a used id from a disk
        // failure.
        if (::mkdirat(edits_.get(), name.c_str(), 0700) != 0)
            throw errno == EEXIST ? TervalaneError(TervalaneError::Case::destinationExists)
                                  : TervalaneError::localIO(errno);
        const int opened =
            ::openat(edits_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status;
        if (opened < 0 || ::fstat(opened, &status) != 0) {
            // Saved first, because close and unlinkat may overwrite errno.
            const int error = errno;
            if (opened >= 0)
                ::close(opened);
            // Only an empty folder goes, and this one is new.
            ::unlinkat(edits_.get(), name.c_str(), AT_REMOVEDIR);
            throw TervalaneError::localIO(error);
        }
        folder_ = FileDescriptor(opened);
        // Device and inode identify the folder made here, so that removal does not have to rely on
        // the name alone.
        made_ = {status.st_dev, status.st_ino};
        if (::fchmod(folder_.get(), 0700) != 0) {
            const int error = errno;
            // Called by hand: a constructor that throws gets no destructor call.
            remove();
            throw TervalaneError::localIO(error);
        }
    }
    ~NewEditFolder() {
        if (!kept_)
            remove();
    }

    int edits() const { return edits_.get(); }
    int get() const { return folder_.get(); }
    // Call this only once the record is saved; from then on the destructor leaves the folder
    // alone.
    void keep() { kept_ = true; }

private:
    void remove() { remoteEdit::removeFolderAt(edits_.get(), name_, made_); }

    FileDescriptor edits_;
    std::string name_;
    FileDescriptor folder_;
    remoteEdit::FolderMade made_{};
    bool kept_ = false;
};

} // namespace

RemoteEdit::Opened RemoteEdit::begin(const RemoteEntry& entry, const RemotePath& parent,
                                     const Connection& connection, SiteStore& store,
                                     CancellationToken& token, const Uuid& id,
                                     bool uploadReplacement) {
    throwIfCancelled(token);
    if (entry.kind() != EntryKind::file)
        unknownSize();
    // Declared outside the branch so that the lease is held until begin returns or throws, through
    // the search as well as the download. An upload replacement takes no lease and skips the
    // search, so it makes a new copy even if one is retained.
    std::optional<RemoteEditPreparationLease> lease;
    std::optional<std::string> notice;
    if (uploadReplacement) {
        throwIfCancelled(token);
    } else {
        const std::string database = store.databaseIdentity();
        throwIfCancelled(token);
        lease.emplace(database, entry, parent, connection);
        RetainedSearch search = retainedCopy(entry, parent, connection, store, token);
        // Kept apart from the result of the search: the notice goes out with a retained copy and
        // with a newly made one.
        if (search.leftOutUnreadable)
            notice = "A saved working copy could not be read and was kept aside, unchanged.";
        if (search.copy) {
            throwIfCancelled(token);
            return {std::move(*search.copy), notice};
        }
        throwIfCancelled(token);
    }
    // Asked only after the search, so a retained copy can still be opened when the listing gives
    // no size.
    if (!entry.size())
        unknownSize();

    RemoteEdit edit(id, TransferRecord::Endpoint(connection), parent.components(), entry);
    edit.uploadReplacement = uploadReplacement;
    edit.detail = "Working copy ready";
    const std::string editFolder = edit.folder();
    // Checks the name and the path before anything is made.
    (void)edit.file(LocalLocation::original().directory());
    (void)edit.file(LocalLocation::working().directory());
    const std::string& name = entry.name();

    // Declared before the descriptors inside it, so on a failure those are closed before the
    // destructor removes the folder.
    NewEditFolder made(id.text());
    const FileDescriptor originalFolder = makeFolderAt(made.get(), "Original");
    const FileDescriptor workingFolder = makeFolderAt(made.get(), "Working");
    FileDescriptor original;
    const CurlTransport transport;
    // The callback duplicates the descriptor of the downloaded file, so that very file stays open
    // here after fetch has returned.
    SafeDownload::fetch(
        entry, parent, editFolder + "/Original", connection, transport, token,
        [&](int, int file) { original = asLocalIO([&] { return platform::duplicate(file); }); });
    // The copy below takes its length from the downloaded file itself, not from the size in the
    // listing.
    const struct stat downloaded = asLocalIO([&] { return platform::statusOf(original.get()); });

    // Copied from the very file downloaded, never through its path.
    const FileDescriptor working(::openat(workingFolder.get(), name.c_str(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                          0600));
    if (!working)
        throw TervalaneError::localIO(errno);
    remoteEdit::copyBytes(original.get(), working.get(), downloaded.st_size, token);
    sync(working.get());
    // Guards Original against accidental edits. Working keeps the owner's write permission from
    // its creation.
    if (::fchmod(original.get(), 0400) != 0)
        throw TervalaneError::localIO(errno);
    // After the two files come the folders, inner before outer, up to the shared folder that holds
    // the new one's name.
    sync(original.get());
    sync(workingFolder.get());
    sync(originalFolder.get());
    sync(made.get());
    sync(made.edits());

    // If this throws, keep() is not reached and the folder goes again. In the opposite order a
    // failed save would leave a folder that no record names.
    edit.save(store);
    made.keep();
    return {std::move(edit), notice};
}

} // namespace tervalane
