#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tervalane::platform {

// The text that names the file system holding a device number (st_dev), the
// same after a remount or a reboot where the file system has a stable name:
// - its UUID as udev lists it in /dev/disk/by-uuid where its device is a block
//   device;
// - for the anonymous devices (major 0) of btrfs subvolumes, network and FUSE
//   file systems and overlays, from /proc/self/mountinfo,
//   "<type>:<identity>:<root>": the UUID of the mount source's block device
//   (or the source's path when udev lists none), a network source with its
//   export path ("server:/export", "//server/share"), or an overlay's upper
//   (else lower) folder; root is the mount's root inside the file system, the
//   subvolume on btrfs. Longer than 200 bytes, "<type>:sha256:<hex digest>".
// - else the file system type and device numbers ("tmpfs:0:45"), which stay
//   the same only while the file system is mounted; a remount that gives it
//   other numbers makes grants on it refuse, never accept.
// Never empty.
std::string volumeText(dev_t device);

// Whether a stored text names the file system holding device: the text
// volumeText gives now, or the type and device numbers that it gave for every
// file system without a UUID before, while they still fit.
bool namesVolume(std::string_view stored, dev_t device);

// Whether two stored texts name the same file system, one of them perhaps in
// that older form.
bool sameVolume(std::string_view first, std::string_view second);

// volumeText's reading of mountinfo contents, where sourceUuid gives the UUID
// of a mount source's block device, or nothing.
std::string volumeTextFromMounts(dev_t device, std::string_view mountinfo,
                                 const std::function<std::string(const std::string&)>& sourceUuid);

} // namespace tervalane::platform
