/*
 * Runs one command of the local pane against a folder held open by descriptor. changeLocal refuses
 * a folder path with links, opens the folder and, for all but a new folder, has prove match the
 * requested row to the entry on disk before a helper touches it. The system calls take the open
 * folder and a bare name, so swapping the folder's path meanwhile cannot redirect them.
 * Cancellation is polled before a change, and failures leave as exceptions.
 */
#include "workspace/LocalFileChange.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/ResolvedPath.h"
#include "platform/StandardizedPath.h"
#include "platform/Trash.h"
#include "store/FileIdentity.h"
#include "store/LocalFileCopy.h"
#include "store/LocalFileCopyError.h"
#include "transport/TervalaneError.h"
#include "workspace/FileOperationError.h"
#include "workspace/FileOperationNames.h"
#include "workspace/LocalTreeComparison.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace tervalane {

namespace {

using Case = TervalaneError::Case;

[[noreturn]] void fail(Case kind) {
    throw TervalaneError(kind);
}

void checkCancel(const CancellationToken& token) {
    if (token.isCancelled())
        fail(Case::cancelled);
}

// The path when it has no symbolic link on it; invalidStage otherwise.
std::string linkFree(const std::string& path, Case otherwise) {
    // Resolving the whole path finds a link in any component, while O_NOFOLLOW in openFolder looks
    // at the last one only. If /a/link points to /c, then /a/link/b resolves to /c/b, differs from
    // itself and is refused.
    const std::string standardized = platform::standardizedPath(path);
    try {
        if (platform::standardizedPath(platform::resolvedPath(standardized)) == standardized)
            return standardized;
    } catch (const std::system_error&) {
    }
    // A path that cannot be resolved, such as one that does not exist, ends here too, with the
    // caller's case instead of an errno.
    fail(otherwise);
}

platform::FileDescriptor openFolder(const std::string& path) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        throw TervalaneError::localIO(errno);
    return platform::FileDescriptor(folder);
}

bool below(const std::string& path, const std::string& folder) {
    // The added slash keeps siblings apart: /a/bc is not below /a/b, because it does not start
    // with /a/b/. The root already ends in its slash.
    return path == folder || path.starts_with(folder == "/" ? folder : folder + "/");
}

// The proved item: its name's bytes in the open folder, and its path.
struct Item {
    std::string name;
    std::string path;
    FileIdentity identity;
};

Item prove(const BrowserRequest& request, const std::string& folderPath, int folder) {
    if (!request.row || !request.row->localURL)
        fail(Case::invalidStage);
    const std::string path = platform::standardizedPath(*request.row->localURL);
    const std::size_t slash = path.rfind('/');
    // For /x the slash is at index 0, so one character is kept and the parent is "/" instead of an
    // empty string; for /a/x it is /a.
    if (slash == std::string::npos || path.substr(0, slash == 0 ? 1 : slash) != folderPath)
        fail(Case::invalidStage);
    const std::string name = path.substr(slash + 1);
    checkListedLocalName(name);
    struct stat status {};
    // A vanished entry, a row without an identity and a differing identity all count as a changed
    // source.
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !request.row->identity || FileIdentity::of(status) != *request.row->identity)
        fail(Case::changedSource);
    return {name, path, *request.row->identity};
}

// Repeats prove's identity check, since a copy can take long enough for the source to be edited or
// replaced before it is trashed.
void stillReviewed(int folder, const Item& item) {
    struct stat status {};
    if (::fstatat(folder, item.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        FileIdentity::of(status) != item.identity)
        fail(Case::changedSource);
}

void trash(int folder, const std::string& folderPath, const std::string& name) {
    try {
        platform::moveToTrashAt(folder, folderPath, name, platform::trashFolderFor(folderPath));
    } catch (const platform::TrashUnavailable&) {
        throw FileOperationError(FileOperationError::Case::trashUnavailable);
    } catch (const std::system_error& failure) {
        throw TervalaneError::localIO(failure.code().value());
    }
}

// Across file systems: a verified copy, proved equal to the unchanged source,
// and only then the source into the Trash. After the copy is published every
// failure keeps both.
void moveAcross(int folder, const std::string& folderPath, const Item& item,
                const std::string& destinationPath, int destination, CancellationToken& token) {
    const auto cancelRequested = [&token] {
        return token.isCancelled();
    };
    const std::string copy =
        LocalFileCopy::copy(item.path, destinationPath, item.name, item.identity, cancelRequested);
    // Once the copy exists, a cancel has to carry the copy's path, which the plain cancelled error
    // of checkCancel would lose.
    const auto keptCopy = [&] {
        if (token.isCancelled())
            throw LocalFileCopyError::cancelledAfterPublication(copy);
    };
    keptCopy();
    stillReviewed(folder, item);
    // The cancel test given here always says no: a cancelled comparison returns false and would be
    // reported as changedSource. The keptCopy call after it picks the cancel up instead.
    const bool same =
        sameLocalTree(folder, item.name, destination, item.name, [] { return false; });
    keptCopy();
    if (!same)
        fail(Case::changedSource);
    keptCopy();
    try {
        trash(folder, folderPath, item.name);
    } catch (const std::exception&) {
        // Replaces whatever trash threw, trashUnavailable included, because the caller now has to
        // learn that two items exist.
        throw FileOperationError(FileOperationError::Case::copyKeptOriginalNotTrashed);
    }
}

void move(int folder, const std::string& folderPath, const Item& item,
          const std::optional<std::string>& destination, CancellationToken& token) {
    if (!destination)
        fail(Case::invalidStage);
    const std::string target = linkFree(*destination, Case::unsafeName);
    // A folder cannot move into itself: /a/b to /a/b/c is refused here, before moveAcross could
    // start copying a tree into its own inside.
    if (below(target, item.path))
        fail(Case::unsafeName);
    const platform::FileDescriptor into = openFolder(target);
    checkCancel(token);
    if (::renameat2(folder, item.name.c_str(), into.get(), item.name.c_str(), RENAME_NOREPLACE) ==
        0)
        return;
    // EINVAL (no exclusive rename here) is reported, never worked around by
    // a rename that could replace.
    const int error = errno;
    if (error == EEXIST)
        fail(Case::destinationExists);
    // EXDEV alone leads on to the copy: it means that the two folders are on different mounts,
    // where rename cannot work.
    if (error != EXDEV)
        throw TervalaneError::localIO(error);
    moveAcross(folder, folderPath, item, target, into.get(), token);
}

} // namespace

void changeLocal(const BrowserRequest& request, const std::string& value,
                 const std::optional<std::string>& destination, CancellationToken& token) {
    checkCancel(token);
    if (!request.directory)
        fail(Case::invalidStage);
    const std::string folderPath = linkFree(*request.directory, Case::invalidStage);
    const platform::FileDescriptor folder = openFolder(folderPath);

    // Handled before prove, which throws when the request has no row; a folder still to be made
    // has none to match.
    if (request.kind == BrowserCommand::folder) {
        checkChosenName(value);
        checkCancel(token);
        // mkdirat fails with EEXIST when the name is taken, so an existing entry stays as it is.
        if (::mkdirat(folder.get(), value.c_str(), 0700) != 0)
            throw TervalaneError::localIO(errno);
        return;
    }

    const Item item = prove(request, folderPath, folder.get());
    switch (request.kind) {
    case BrowserCommand::rename:
        checkChosenName(value);
        checkCancel(token);
        try {
            platform::renameNoReplaceAt(folder.get(), item.name, value);
        } catch (const std::system_error& failure) {
            throw TervalaneError::localIO(failure.code().value());
        }
        return;
    case BrowserCommand::move:
        move(folder.get(), folderPath, item, destination, token);
        return;
    case BrowserCommand::duplicate: {
        checkChosenName(value);
        const std::string copy = LocalFileCopy::copy(item.path, folderPath, value, item.identity,
                                                     [&token] { return token.isCancelled(); });
        // The copy has returned by now, so a cancel arriving this late is reported together with
        // the path of the finished duplicate.
        if (token.isCancelled())
            throw LocalFileCopyError::cancelledAfterPublication(copy);
        return;
    }
    case BrowserCommand::trash:
        checkCancel(token);
        trash(folder.get(), folderPath, item.name);
        return;
    // A folder command has returned above; permissions and remove are not carried out here and
    // reach the fail after the switch.
    case BrowserCommand::folder:
    case BrowserCommand::permissions:
    case BrowserCommand::remove:
        break;
    }
    fail(Case::unsafeName);
}

} // namespace tervalane
