/*
 * Builds the paths of an edit's local files from its id and the original's name, and saves its
 * record under the same id. Other steps get their paths from file(), which refuses one that is not
 * link-free.
 */
#include "platform/ApplicationSupportFolder.h"
#include "platform/PrivateFolder.h"
#include "remote-edit/LinkFreePath.h"
#include "remote-edit/RemoteEdit.h"
#include "store/SiteStore.h"
#include "transport/AsLocalIO.h"
#include "transport/RemotePath.h"

namespace tervalane {

std::string RemoteEdit::folder() const {
    return asLocalIO([&] {
        // The data folder, never the cache: cache cleaners would empty it.
        const std::string& base = platform::applicationSupportFolder();
        // Covers the two shared folders only; the folder named by the id is not made here.
        platform::openPrivateFolders(base, {"Tervalane", "Edits"});
        return base + "/Tervalane/Edits/" + id_.text();
    });
}

std::string RemoteEdit::file(std::string_view relative) const {
    // The name becomes a path component below, so it is validated before it is joined.
    RemotePath::validate(original_.name());
    std::string path = folder() + "/" + std::string(relative) + "/" + original_.name();
    if (!remoteEdit::isLinkFree(path))
        throw TervalaneError(TervalaneError::Case::invalidStage);
    return path;
}

void RemoteEdit::save(SiteStore& store) const {
    store.put(kind(), id_.text(), bytesOf(storedForm()));
}

} // namespace tervalane
