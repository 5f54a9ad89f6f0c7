#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace tervalane::platform {

// What a folder entry is, without following a link: its status, and its birth
// time when the file system keeps one.
struct EntryStatus {
    struct stat status;
    std::optional<timespec> birth;
};

// One statx of name in the open folder. Failure: std::system_error with its errno.
EntryStatus entryStatusAt(int folder, const std::string& name);

} // namespace tervalane::platform
