#include "platform/VolumeText.h"

#include "platform/FileDescriptor.h"
#include "platform/FolderEntries.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <vector>

namespace tervalane::platform {

namespace {

std::string uuidFromUdev(dev_t device) {
    // Machines without udev (containers, CI) have no such folder.
    FileDescriptor folder(::open("/dev/disk/by-uuid", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return {};
    std::vector<std::string> names;
    try {
        names = folderEntryNames(folder.get());
    } catch (const std::system_error&) {
        return {};
    }
    for (const std::string& name : names) {
        struct stat target;
        if (::fstatat(folder.get(), name.c_str(), &target, 0) == 0 && S_ISBLK(target.st_mode) &&
            target.st_rdev == device)
            return name;
    }
    return {};
}

// A mountinfo line: "id parent major:minor root mountpoint options [tags] - type source …".
std::string fileSystemType(dev_t device) {
    std::ifstream mounts("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        if (numbers != wanted)
            continue;
        for (std::string field; fields >> field;) {
            if (field == "-") {
                std::string type;
                if (fields >> type)
                    return type;
            }
        }
    }
    return "device";
}

} // namespace

std::string volumeText(dev_t device) {
    std::string uuid = uuidFromUdev(device);
    if (!uuid.empty())
        return uuid;
    return fileSystemType(device) + ":" + std::to_string(major(device)) + ":" +
           std::to_string(minor(device));
}

} // namespace tervalane::platform
