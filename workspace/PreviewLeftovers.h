#pragma once

#include <string>

namespace tervalane {

// Removes the preview folders a crash left in parent: entries named
// "Tervalane-preview-" and more that are real folders of this user with mode
// 0700, as previews make them, together with the files in them. Works through
// descriptors and never follows a link; anything else, and a folder that
// holds a folder, stays. Only while no other instance can be previewing, that
// is with the workspace lock held. Never fails.
void removeLeftoverPreviewFolders(const std::string& parent);

} // namespace tervalane
