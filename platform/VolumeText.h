#pragma once

#include <string>
#include <sys/types.h>

namespace tervalane::platform {

// The text that names the file system holding a device number (st_dev): its
// UUID as udev lists it in /dev/disk/by-uuid where one exists, else the file
// system type and device numbers from /proc/self/mountinfo ("tmpfs:0:45").
// Never empty, so tmpfs, overlay and other file systems without a UUID work.
// A device text stays the same while the file system is mounted; a remount
// that gives it other numbers makes grants on it refuse, never accept.
std::string volumeText(dev_t device);

} // namespace tervalane::platform
