#pragma once

#include "platform/FileDescriptor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {

// Opens the local file at `source` (components below the folder `root`) for
// reading, one component at a time relative to the folder before it, so no
// symbolic link is followed below root and root itself is no link; every
// descriptor is close-on-exec and none is left open when it fails. With
// rootInode, the opened root must be that folder. Throws TervalaneError:
// unsafeName for a component RemotePath::validate refuses (before anything is
// opened), invalidStage for no component or another root folder, localIO with
// the errno when a folder or the file cannot be opened (missing, a link, not a
// folder). The file is opened non-blocking, so a FIFO cannot hang the open;
// the caller checks what it opened.
platform::FileDescriptor openUploadSource(const std::string& root,
                                          const std::vector<std::string>& source,
                                          std::optional<std::uint64_t> rootInode);

} // namespace tervalane
