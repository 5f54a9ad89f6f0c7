/*
 * Owns a uniquely named folder and remembers, by held descriptors, which file was published in it.
 * The constructor makes the folder and recordPublication stores the file. fileURL and the
 * destructor both compare what is on disk with those descriptors before they give out a path or
 * remove anything.
 */
#include "transfer/core/PreviewDirectory.h"

#include "platform/FileSystem.h"
#include "platform/Uuid.h"
#include "transport/AsLocalIO.h"
#include "transport/RemotePath.h"

#include <system_error>
#include <unistd.h>

namespace tervalane {

PreviewDirectory::PreviewDirectory(const std::string& parent, std::string name)
    : name_(std::move(name)) {
    // Checked before the folder is made, so a refused name leaves nothing behind.
    RemotePath::validate(name_);
    asLocalIO([&] {
        url_ = platform::realPath(parent) + "/Tervalane-preview-" + Uuid::random().text();
        platform::createFolderExclusive(url_, 0700);
        folder_ = platform::openFolderNoFollow(url_);
    });
}

PreviewDirectory::~PreviewDirectory() {
    // The file goes first, by its name in the held folder, as rmdir needs an empty folder.
    if (published_)
        platform::unlinkIfSameFile(folder_.get(), name_, published_.get());
    // rmdir leaves a folder that someone filled since.
    if (platform::isSameFileAtPath(url_, folder_.get()))
        ::rmdir(url_.c_str());
}

std::optional<std::string> PreviewDirectory::fileURL() const {
    if (published_ && platform::isSameFileAtPath(url_, folder_.get()) &&
        platform::isSameFileAt(folder_.get(), name_, published_.get()))
        return url_ + "/" + name_;
    return std::nullopt;
}

void PreviewDirectory::recordPublication(int folder, int file) {
    if (published_)
        return;
    try {
        // Folders are compared by identity, so another path to the same folder counts. The
        // duplicate stays open after the caller closes its own descriptor.
        if (platform::FileIdentity::of(platform::statusOf(folder_.get())) ==
            platform::FileIdentity::of(platform::statusOf(folder)))
            published_ = platform::duplicate(file);
    } catch (const std::system_error&) {
        // Declined: the preview then simply has no file.
    }
}

} // namespace tervalane
