/*
 * Makes one statx call and copies its result into a struct stat, adding the birth time that struct
 * stat has no field for. A single call means both describe the entry at the same moment.
 */
#include "platform/EntryStatus.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <system_error>

namespace tervalane::platform {

namespace {

timespec timeOf(const statx_timestamp& stamp) {
    return {static_cast<time_t>(stamp.tv_sec), static_cast<long>(stamp.tv_nsec)};
}

} // namespace

EntryStatus entryStatusAt(int folder, const std::string& name) {
    struct statx found;
    // A link is reported as itself, and asking about an automount point does not mount it.
    if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_BASIC_STATS | STATX_BTIME, &found) != 0)
        throw std::system_error(errno, std::generic_category(), "statx " + name);
    EntryStatus entry{};
    struct stat& status = entry.status;
    // statx gives device numbers in two halves; makedev joins them so they compare equal to st_dev
    // from stat().
    status.st_dev = makedev(found.stx_dev_major, found.stx_dev_minor);
    status.st_ino = found.stx_ino;
    status.st_mode = found.stx_mode;
    status.st_nlink = found.stx_nlink;
    status.st_uid = found.stx_uid;
    status.st_gid = found.stx_gid;
    status.st_rdev = makedev(found.stx_rdev_major, found.stx_rdev_minor);
    status.st_size = static_cast<off_t>(found.stx_size);
    status.st_blksize = static_cast<blksize_t>(found.stx_blksize);
    status.st_blocks = static_cast<blkcnt_t>(found.stx_blocks);
    status.st_atim = timeOf(found.stx_atime);
    status.st_mtim = timeOf(found.stx_mtime);
    status.st_ctim = timeOf(found.stx_ctime);
    // The mask tells which fields were filled in; without this bit the birth time stays unset
    // rather than reading as 1970.
    if (found.stx_mask & STATX_BTIME)
        entry.birth = timeOf(found.stx_btime);
    return entry;
}

} // namespace tervalane::platform
