#pragma once

#include "workspace/FileRow.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {

// Runs on the reading thread once the folder's names are read and before any
// of them is looked at; tests change the folder at that moment.
using LocalReadPause = std::function<void(const std::string& folder)>;

// The rows of a local folder (a resolved absolute path, as bytes), one per
// entry in the order the file system lists them, hidden ones included. Every
// entry is examined relative to the folder opened once, without following a
// link, so a link is a symbolicLink row with its own mode, owner and identity.
// An entry that vanished in between is left out.
//
// With checkedRoot the folder is first proved to be a real folder under that
// root: inside it by components and free of links (else unsafeLocalItem), a
// folder by lstat (else localIO with lstat's errno, or ENOTDIR), and the same
// folder once opened (else unsafeLocalItem). Any other failure is
// TervalaneError.localIO with its errno.
std::vector<FileRow> readLocalRows(const std::string& folder,
                                   const std::optional<std::string>& checkedRoot = std::nullopt,
                                   const LocalReadPause& pause = {});

} // namespace tervalane
