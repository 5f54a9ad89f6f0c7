#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

// Whole-tree work for the verified local copy, on descriptors so no symbolic
// link is ever followed below the folders the caller opened. Failures are
// TervalaneError: localIO with the errno, unsafeName for anything that is not
// a regular file or a folder.
namespace tervalane::localTree {

// Polled before each item; throws to stop.
using Checkpoint = std::function<void()>;

// Copies the item at source (regular file or folder tree, hidden names
// included) to a new name in the folder open as targetFolder. Permission bits
// and modification times follow the source; set-id bits do not. A copied
// folder at the top keeps owner write access, so that it can still be moved;
// the mode it should have is returned, to be given once it is in place.
// Every copied file and folder is synced, so a rename may publish the copy.
std::optional<mode_t> copy(const std::string& source, int targetFolder, const std::string& name,
                           const Checkpoint& checkpoint);

// True when the item at source and the item named name in the folder open as
// copyFolder hold the same tree: the same names, kinds and bytes.
bool sameContents(const std::string& source, int copyFolder, const std::string& name,
                  const Checkpoint& checkpoint);

// Removes everything inside the open folder, never descending into a folder
// on another file system; failures are ignored.
void removeContents(int folder);

} // namespace tervalane::localTree
