#include "testing/SmallDisk.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/mount.h>

namespace tervalane::testing {

SmallDisk::SmallDisk(const std::string& size) {
    const std::string options = "size=" + size + ",mode=0700";
    if (mount("tervalane-small-disk", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              options.c_str()) != 0)
        throw std::runtime_error("cannot mount a small tmpfs on " + folder_.path() + ": " +
                                 std::strerror(errno));
}

SmallDisk::~SmallDisk() {
    // Lazily, so a file a failed test left open cannot keep the mount.
    umount2(folder_.path().c_str(), MNT_DETACH);
}

} // namespace tervalane::testing
