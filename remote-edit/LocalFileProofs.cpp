/*
 * Proves that the record and the files of a working copy are still what an operation expects.
 * localURL turns a location into a link-free path, check compares one file there with its proof,
 * and checkTree does so for a whole folder and also refuses entries that no proof accounts for.
 * Failed checks throw rather than return a result, so a caller that gets past them may go on.
 * Nothing on disk or in the store is changed here.
 */
#include "platform/Bytes.h"
#include "platform/FileSystem.h"
#include "platform/FolderEntries.h"
#include "remote-edit/LinkFreePath.h"
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditFile.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "transport/AsLocalIO.h"
#include "transport/CancellationToken.h"
#include "transport/RemotePath.h"
#include "transport/TervalaneError.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

namespace tervalane {

namespace {

void throwIfCancelled(const CancellationToken& token) {
    if (token.isCancelled())
        throw TervalaneError(TervalaneError::Case::cancelled);
}

[[noreturn]] void changedSource() {
    throw TervalaneError(TervalaneError::Case::changedSource);
}

void unrecognized(const char* what, const std::string& path) {
    throw RemoteEditManagementFailure::unavailable(
        std::string("An unrecognized local ") + what + " is kept at \u201c" + path +
        "\u201d. Review it before moving this working copy to Trash.");
}

// Paths in both sets are relative to root, without a leading slash. An allowed folder may be
// absent, but an expected file must turn up: each one found is erased, and what remains after the
// walk is missing.
struct TreeWalk {
    const std::string& root;
    std::set<std::string> allowedFolders;
    std::set<std::string> expectedFiles;
    CancellationToken& token;

    // folder is open on root + "/" + prefix; entries are examined relative to
    // it, so a folder renamed meanwhile cannot lead the walk elsewhere.
    void walk(int folder, const std::string& prefix) {
        throwIfCancelled(token);
        const auto names = asLocalIO([&] { return platform::folderEntryNames(folder); });
        for (const std::string& name : names) {
            const std::string relative = prefix + name;
            const struct stat status = asLocalIO([&] { return platform::statusAt(folder, name); });
            if (S_ISDIR(status.st_mode)) {
                if (!allowedFolders.contains(relative))
                    unrecognized("folder", root + "/" + relative);
                // O_NOFOLLOW and O_DIRECTORY make the open fail if the entry was swapped for a
                // link or a file after its status was read.
                const platform::FileDescriptor child(::openat(
                    folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!child)
                    throw TervalaneError::localIO(errno);
                walk(child.get(), relative + "/");
            } else if (S_ISREG(status.st_mode) && expectedFiles.contains(relative)) {
                expectedFiles.erase(relative);
            } else {
                // Entries that are neither folder nor regular file end here too, even under an
                // expected name.
                unrecognized("file", root + "/" + relative);
            }
        }
    }
};

} // namespace

// Requires the stored record to equal this edit. An absent record and one that cannot be parsed
// both count as changed, and a pending uploadReplacement is refused before the store is read.
void RemoteEdit::currentForLocalOperation(SiteStore& store, CancellationToken& token) const {
    throwIfCancelled(token);
    if (uploadReplacement.value_or(false))
        throw StoreFailure(StoreFailure::Case::editChanged);
    const std::optional<Bytes> payload = store.record(recordKind::edit, id_.text());
    bool same = false;
    if (payload) {
        try {
            same = nlohmann::ordered_json::parse(textView(*payload))
                       .get<RemoteEdit>()
                       .hasSameSavedState(*this);
        } catch (const std::exception&) {
            same = false;
        }
    }
    if (!same)
        throw StoreFailure(StoreFailure::Case::editChanged);
    throwIfCancelled(token);
}

// For root "/e", the working location and the name "a.txt" this gives "/e/Working/a.txt". The name
// is validated first because it becomes a path component. Passing root applies the same layout to
// another folder than the edit's own.
std::string RemoteEdit::localURL(const LocalLocation& location,
                                 const std::optional<std::string>& root) const {
    RemotePath::validate(original_.name());
    const std::string base = root ? *root : folder();
    const std::string path = base + "/" + location.directory() + "/" + original_.name();
    if (!remoteEdit::isLinkFree(path))
        throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy);
    return path;
}

// The proof says what the file must be, at says where to look if that is no longer the proof's own
// location.
void RemoteEdit::check(const LocalFileProof& proof, const std::optional<LocalLocation>& at,
                       const std::optional<std::string>& root, bool moved,
                       CancellationToken& token) const {
    const RemoteEditFile file(localURL(at ? *at : proof.location, root));
    const FileIdentity& identity = file.identity();
    // A rename can alter the change time, so a moved file is matched by device and inode only; an
    // unmoved one must match in full.
    const bool sameIdentity =
        moved ? identity.device == proof.identity.device && identity.inode == proof.identity.inode
              : identity == proof.identity;
    if (file.size() != proof.size || !sameIdentity)
        changedSource();
    if (file.digest(token) != proof.sha256)
        changedSource();
}

void RemoteEdit::rootMatches(const FileIdentity& identity,
                             const std::optional<std::string>& root) const {
    const FileIdentity current = directoryIdentity(root ? *root : folder());
    if (current.device != identity.device || current.inode != identity.inode)
        changedSource();
}

void RemoteEdit::checkTree(const std::vector<LocalFileProof>& files, const std::string& root,
                           const FileIdentity& identity, CancellationToken& token) const {
    rootMatches(identity, root);
    TreeWalk tree{root, {}, {}, token};
    for (const LocalFileProof& proof : files) {
        const std::string directory = proof.location.directory();
        tree.expectedFiles.insert(directory + "/" + original_.name());
        std::string run;
        std::size_t start = 0;
        // Allows each parent folder as well as the last one. "Publications/7A" has its slash at
        // 12, so the first pass adds "Publications" and start becomes 13; the second ends at 15
        // and adds "Publications/7A"; start 16 is past the size and ends the loop.
        while (start <= directory.size()) {
            const std::size_t end = std::min(directory.find('/', start), directory.size());
            if (end > start) {
                run += (run.empty() ? "" : "/") + directory.substr(start, end - start);
                tree.allowedFolders.insert(run);
            }
            start = end + 1;
        }
    }
    for (const LocalFileProof& proof : files)
        check(proof, std::nullopt, root, false, token);
    for (const PublishedRevision& revision :
         publishedRevisions.value_or(std::vector<PublishedRevision>{}))
        if (revision.localSnapshotRemoved.value_or(false)) {
            // The folder of a removed snapshot may still exist. Only the folder is allowed, so a
            // file inside it is reported as unrecognized.
            tree.allowedFolders.insert("Publications");
            tree.allowedFolders.insert("Publications/" + revision.snapshot.id.text());
        }
    const platform::FileDescriptor folder =
        asLocalIO([&] { return platform::openFolderNoFollow(root); });
    const struct stat status = asLocalIO([&] { return platform::statusOf(folder.get()); });
    const FileIdentity opened = FileIdentity::of(status);
    // The walk goes by this descriptor, so it must be the folder the proof names and not one put
    // at the path since the first check.
    if (opened.device != identity.device || opened.inode != identity.inode)
        changedSource();
    tree.walk(folder.get(), "");
    if (!tree.expectedFiles.empty())
        throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy);
    // The path must still lead to the folder just walked, or the result would describe another
    // place.
    rootMatches(identity, root);
}

} // namespace tervalane
