#pragma once

#include "platform/FileDescriptor.h"

#include <optional>
#include <string>

namespace tervalane {

// The private folder that holds one server file downloaded for a preview,
// named "Tervalane-preview-" and a new upper-case UUID inside the parent
// (normally platform::cacheFolder()). The folder is opened once and kept, and
// the file is remembered by a duplicate of its descriptor, so the preview never
// shows, and the clean-up never removes, anything put in place of either.
// Going away removes the file and the folder while they are still ours.
// Used by one task at a time; throws TervalaneError.
class PreviewDirectory {
public:
    // unsafeName for a name that is not one safe component; localIO when the
    // folder cannot be made or opened (nothing is kept).
    PreviewDirectory(const std::string& parent, std::string name);
    ~PreviewDirectory();
    PreviewDirectory(const PreviewDirectory&) = delete;
    PreviewDirectory& operator=(const PreviewDirectory&) = delete;

    // The preview folder's path, below the parent with its links resolved.
    const std::string& url() const { return url_; }
    // The previewed file's path while the folder is still at url() and the
    // name inside it is still the published file; absent otherwise.
    std::optional<std::string> fileURL() const;

    // The publication callback of a safe download into url(): remembers the
    // published file. A publication into another folder, or a second one, is
    // ignored.
    void recordPublication(int folder, int file);

private:
    std::string url_;
    platform::FileDescriptor folder_;
    std::string name_;
    platform::FileDescriptor published_;
};

} // namespace tervalane
