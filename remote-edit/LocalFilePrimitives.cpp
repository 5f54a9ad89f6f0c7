#include "platform/FileSystem.h"
#include "remote-edit/LinkFreePath.h"
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "transport/AsLocalIO.h"
#include "transport/TervalaneError.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace tervalane {

namespace {

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

} // namespace

FileIdentity RemoteEdit::directoryIdentity(const std::string& folder) {
    struct stat status;
    if (!remoteEdit::isLinkFree(folder) || ::lstat(folder.c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode))
        throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy);
    return FileIdentity::of(status);
}

bool RemoteEdit::exists(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    throw TervalaneError::localIO(errno);
}

void RemoteEdit::syncDirectory(const std::string& folder) {
    asLocalIO([&] { platform::syncFolder(folder); });
}

// No link-and-unlink fallback where the exclusive rename is missing: a crash
// between its two steps would leave one file under two names, which no proof
// accepts and no rerun can sort out.
void RemoteEdit::moveExclusive(const std::string& from, const std::string& to) {
    try {
        platform::renameNoReplace(from, to);
    } catch (const std::system_error& failure) {
        if (failure.code().value() == EEXIST)
            throw TervalaneError(TervalaneError::Case::destinationExists);
        throw TervalaneError::localIO(failure.code().value());
    }
    syncDirectory(parentOf(to));
    syncDirectory(parentOf(from));
}

} // namespace tervalane
