#pragma once

#include <cstdint>
#include <string>

namespace tervalane::platform {

// The process's mount table, /proc/self/mountinfo, read again only after the
// kernel marks a mount or unmount in the process's mount namespace (the file
// is pollable for that), or in a new process or namespace. Safe from any
// thread.
struct MountTableReading {
    std::string text;
    // Changes whenever the text was read again, so that whatever was worked
    // out from an earlier text can be dropped.
    std::uint64_t generation;
};
MountTableReading currentMountTable();

} // namespace tervalane::platform
