/*
 * Copies a proven local file to a new place and, for an export, gives it a chosen name without
 * replacing what is there. exportLocalCopy checks record and source, lets copy write a temporary
 * in the target folder, proves everything again and renames the temporary; that rename is the
 * commit. A failure before it removes the temporary, while one after it is reported as an exported
 * file that needs review. Proofs are repeated around the slow steps because other programs can
 * change the files meanwhile.
 */
#include "platform/FileSystem.h"
#include "platform/Uuid.h"
#include "remote-edit/CopyBytes.h"
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditFile.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "remote-edit/RemoteEditPublicationLease.h"
#include "store/FolderGrant.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "transport/AsLocalIO.h"
#include "transport/CancellationToken.h"
#include "transport/RemotePath.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane {

namespace {

[[noreturn]] void changedSource() {
    throw TervalaneError(TervalaneError::Case::changedSource);
}

// The file at path, opened afresh, against the proof: size, all four
// identity fields, then the digest.
void proveExactly(const std::string& path, const RemoteEdit::LocalFileProof& proof,
                  CancellationToken& token) {
    const RemoteEditFile file(path);
    if (file.size() != proof.size || file.identity() != proof.identity)
        changedSource();
    // The digest has to read the contents, so it is computed only once size and identity agree.
    if (file.digest(token) != proof.sha256)
        changedSource();
}

// Device and inode of the folder at path, which must be a folder itself.
FileIdentity folderIdentity(const std::string& path) {
    struct stat status;
    // lstat does not follow a link in the last component, so a link to a folder is refused here as
    // well.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy);
    return FileIdentity::of(status);
}

// Device and inode alone decide. Creating the temporary already changes the folder's modification
// time, and it must still count as the same folder.
bool sameFolder(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
}

} // namespace

// Proves that a review still holds: first this edit, then the stored record, the root folder and
// each listed file. A review without a root skips the folder check, and one without files proves
// no contents.
void RemoteEdit::validate(const LocalManagementReview& review, SiteStore& store,
                          CancellationToken& token) const {
    if (!hasSameSavedState(review.edit))
        throw StoreFailure(StoreFailure::Case::editChanged);
    currentForLocalOperation(store, token);
    if (review.root)
        rootMatches(*review.root);
    for (const LocalFileProof& proof : review.files)
        proveExactly(localURL(proof.location), proof, token);
}

// Returns the written file reopened by its path; the caller owns that handle. With a folder
// descriptor only the last component of destination is used, so "/a/b/x" creates "x" relative to
// the descriptor; without one the whole path is used.
std::unique_ptr<RemoteEditFile> RemoteEdit::copy(const LocalFileProof& source,
                                                 const std::string& destination,
                                                 std::optional<int> folder,
                                                 CancellationToken& token) const {
    const std::string sourcePath = localURL(source.location);
    proveExactly(sourcePath, source, token);
    const RemoteEditFile from(sourcePath, source.size);
    const int base = folder ? *folder : AT_FDCWD;
    const std::string name = folder ? destination.substr(destination.rfind('/') + 1) : destination;
    // O_EXCL refuses a name that already exists, even as a link, so the clean-up below only ever
    // concerns a file created here.
    const platform::FileDescriptor to(
        ::openat(base, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to)
        throw TervalaneError::localIO(errno);
    try {
        remoteEdit::copyBytes(from.descriptor(), to.get(), source.size, token);
        // The source is proven a second time because a write during the copy could have mixed old
        // and new bytes.
        proveExactly(sourcePath, source, token);
        if (::fsync(to.get()) != 0)
            throw TervalaneError::localIO(errno);
        // The path must still name the file just written; a folder moved
        // away underneath leaves nothing there, which is the same change.
        std::unique_ptr<RemoteEditFile> written;
        try {
            written = std::make_unique<RemoteEditFile>(destination, source.size);
        } catch (const RemoteEditOpenFailure&) {
            changedSource();
        }
        struct stat status;
        // Compares the descriptor written to with the file the path now opens; a different file
        // put under that name fails here.
        if (::fstat(to.get(), &status) != 0 || FileIdentity::of(status) != written->identity())
            changedSource();
        if (written->digest(token) != source.sha256)
            changedSource();
        return written;
    } catch (...) {
        // The descriptor goes along with the name so that the removal can be tied to the file
        // written here.
        platform::unlinkIfSameFile(base, name, to.get());
        throw;
    }
}

std::string RemoteEdit::exportLocalCopy(const LocalManagementReview& review,
                                        const FolderGrant& into, const std::string& name,
                                        SiteStore& store, CancellationToken& token) const {
    RemotePath::validate(name);
    const auto working = std::find_if(review.files.begin(), review.files.end(), [](const auto& f) {
        return f.location == LocalLocation::working();
    });
    // The prefix is refused because the temporaries below start with it.
    if (name.starts_with(".tervalane-") || !review.canExport || working == review.files.end())
        throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy);
    const LocalFileProof proof = *working;

    const RemoteEditPublicationLease lease(store.databaseIdentity(), *this);
    // Only the Working file is proven here, not each file of the review as in validate, so a
    // changed snapshot does not block an export.
    if (!hasSameSavedState(review.edit))
        throw StoreFailure(StoreFailure::Case::editChanged);
    currentForLocalOperation(store, token);
    const std::string workingPath = localURL(LocalLocation::working());
    proveExactly(workingPath, proof, token);

    // The chosen folder may lie below a symbolic link (a linked home): its
    // path is resolved once and everything after that is proven by the
    // descriptor and never follows a link.
    const std::string exportFolder = asLocalIO([&] { return platform::realPath(into.activate()); });
    const FileIdentity identity = folderIdentity(exportFolder);
    const platform::FileDescriptor folder(
        ::open(exportFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        throw TervalaneError::localIO(errno);
    // The folder was examined by path and then opened by path. Comparing both results catches a
    // swap between the two calls.
    if (!sameFolder(FileIdentity::of(asLocalIO([&] { return platform::statusOf(folder.get()); })),
                    identity))
        changedSource();

    // The temporary lies in the target folder itself, which keeps the rename within one folder and
    // makes the finished file appear in one step.
    const std::string temporaryName = ".tervalane-export-" + Uuid::random().text();
    const std::unique_ptr<RemoteEditFile> temporary =
        copy(proof, exportFolder + "/" + temporaryName, folder.get(), token);
    try {
        // Copying can take long, so record, source, folder and temporary are all proven again
        // right before the commit.
        currentForLocalOperation(store, token);
        proveExactly(workingPath, proof, token);
        if (!sameFolder(folderIdentity(exportFolder), identity))
            changedSource();
        temporary->check();
        if (temporary->digest(token) != proof.sha256)
            changedSource();
        // Last point at which a cancel stops the export; past the rename the file is there under
        // its final name.
        if (token.isCancelled())
            throw TervalaneError(TervalaneError::Case::cancelled);
        // RENAME_NOREPLACE makes the test for an existing name part of the rename. A file created
        // under that name at the last moment is kept and reported as destinationExists.
        if (::renameat2(folder.get(), temporaryName.c_str(), folder.get(), name.c_str(),
                        RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST)
                throw TervalaneError(TervalaneError::Case::destinationExists);
            throw TervalaneError::localIO(errno);
        }
    } catch (...) {
        struct stat status;
        // Removes the temporary only while its name still leads to the very file that was copied.
        if (::fstatat(folder.get(), temporaryName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            FileIdentity::of(status) == temporary->identity())
            (void)::unlinkat(folder.get(), temporaryName.c_str(), 0);
        throw;
    }

    const std::string exported = exportFolder + "/" + name;
    try {
        const RemoteEditFile file(exported, proof.size);
        // A rename keeps the inode but can alter the change time, so the full identity is not
        // compared; the digest vouches for the contents.
        if (!sameFolder(file.identity(), temporary->identity()))
            changedSource();
        // Its own token: a cancel after the commit must not leave the
        // exported file unproven.
        const auto own = CancellationToken::make();
        if (file.digest(*own) != proof.sha256)
            changedSource();
        // Makes the new name durable. A failure here also ends in exportedNeedsReview, since the
        // file already exists and is not taken back.
        platform::syncDescriptor(folder.get());
    } catch (const std::exception&) {
        throw RemoteEditManagementFailure::exportedNeedsReview(exported);
    }
    return exported;
}

} // namespace tervalane
