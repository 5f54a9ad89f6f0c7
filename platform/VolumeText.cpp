#include "platform/VolumeText.h"

#include "platform/FileDescriptor.h"
#include "platform/FolderEntries.h"
#include "platform/MountTable.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <openssl/evp.h>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace tervalane::platform {

namespace {

// Well inside what a saved place may hold (256 bytes).
constexpr std::size_t longestReadableText = 200;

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

// mountinfo writes space, tab, newline and backslash in names as "\ooo".
std::string unescaped(std::string_view field) {
    std::string text;
    for (std::size_t at = 0; at < field.size(); ++at) {
        const auto octal = [&](std::size_t index) {
            return index < field.size() && field[index] >= '0' && field[index] <= '7';
        };
        if (field[at] == '\\' && octal(at + 1) && octal(at + 2) && octal(at + 3)) {
            text += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                                      (field[at + 3] - '0'));
            at += 3;
        } else {
            text += field[at];
        }
    }
    return text;
}

std::string uuidOfSource(const std::string& source) {
    struct stat status;
    if (::stat(unescaped(source).c_str(), &status) != 0 || !S_ISBLK(status.st_mode))
        return {};
    return uuidFromUdev(status.st_rdev);
}

// The fields of one mountinfo line that name what is mounted, still escaped:
// "id parent major:minor root mountpoint options [optional…] - type source
// superoptions".
struct Mount {
    std::string root;
    std::string type;
    std::string source;
    std::string options;
};

std::vector<Mount> mountsOf(dev_t device, std::string_view mountinfo) {
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::vector<Mount> found;
    std::istringstream lines{std::string(mountinfo)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mountPoint, options;
        fields >> id >> parent >> numbers >> root >> mountPoint >> options;
        if (numbers != wanted)
            continue;
        for (std::string field; fields >> field;) {
            if (field == "-") {
                Mount mount{root, {}, {}, {}};
                fields >> mount.type >> mount.source >> mount.options;
                if (!mount.type.empty())
                    found.push_back(std::move(mount));
                break;
            }
        }
    }
    return found;
}

// A super option's value ("upperdir=/x" gives "/x"); commas inside values are
// escaped, so a comma always ends one.
std::string optionValue(const std::string& options, std::string_view key) {
    std::istringstream items(options);
    for (std::string item; std::getline(items, item, ',');)
        if (item.size() > key.size() && item.starts_with(key) && item[key.size()] == '=')
            return item.substr(key.size() + 1);
    return {};
}

// What names the file system for good, where the mount tells it.
std::optional<std::string>
lastingIdentity(const Mount& mount,
                const std::function<std::string(const std::string&)>& sourceUuid) {
    if (mount.type == "overlay") {
        std::string folder = optionValue(mount.options, "upperdir");
        if (folder.empty())
            folder = optionValue(mount.options, "lowerdir");
        if (folder.empty())
            return std::nullopt;
        return folder;
    }
    if (mount.source.starts_with("/dev/")) {
        std::string uuid = sourceUuid(mount.source);
        return uuid.empty() ? mount.source : uuid;
    }
    // Network sources: "server:/export", "user@host:path", "//server/share".
    if (mount.source.starts_with("//") || mount.source.find(':') != std::string::npos)
        return mount.source;
    return std::nullopt;
}

std::string digestText(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
    static constexpr char hex[] = "0123456789abcdef";
    std::string result;
    for (unsigned int index = 0; index < length; ++index) {
        result += hex[digest[index] >> 4];
        result += hex[digest[index] & 0xf];
    }
    return result;
}

// The form every text had before anonymous devices were named for good.
std::string numberedText(dev_t device, const std::vector<Mount>& mounts) {
    return (mounts.empty() ? std::string("device") : mounts.front().type) + ":" +
           std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

std::string textFromMounts(dev_t device, const std::vector<Mount>& mounts,
                           const std::function<std::string(const std::string&)>& sourceUuid) {
    if (major(device) == 0 && !mounts.empty()) {
        // Bind mounts show the same file system again below its root; the
        // shortest root is the file system's own (the subvolume on btrfs).
        const Mount& mount =
            *std::min_element(mounts.begin(), mounts.end(), [](const Mount& a, const Mount& b) {
                return a.root.size() < b.root.size();
            });
        if (const std::optional<std::string> identity = lastingIdentity(mount, sourceUuid)) {
            std::string text = mount.type + ":" + *identity + ":" + mount.root;
            if (text.size() > longestReadableText)
                text = mount.type + ":sha256:" + digestText(text);
            return text;
        }
    }
    return numberedText(device, mounts);
}

// The device of a text in the older numbered form ("tmpfs:0:45").
std::optional<dev_t> numberedDevice(std::string_view text) {
    const std::size_t second = text.rfind(':');
    if (second == std::string_view::npos || second == 0)
        return std::nullopt;
    const std::size_t first = text.rfind(':', second - 1);
    if (first == std::string_view::npos || first == 0)
        return std::nullopt;
    const auto number = [](std::string_view digits) -> std::optional<unsigned int> {
        unsigned int value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return value;
    };
    const auto majorNumber = number(text.substr(first + 1, second - first - 1));
    const auto minorNumber = number(text.substr(second + 1));
    if (!majorNumber || !minorNumber)
        return std::nullopt;
    return makedev(*majorNumber, *minorNumber);
}

// Whether older, in the numbered form, names the file system that current
// names now.
bool stillNamedByNumbers(std::string_view older, std::string_view current) {
    const std::optional<dev_t> device = numberedDevice(older);
    return device && namesVolume(older, *device) && volumeText(*device) == current;
}

} // namespace

std::string volumeTextFromMounts(dev_t device, std::string_view mountinfo,
                                 const std::function<std::string(const std::string&)>& sourceUuid) {
    return textFromMounts(device, mountsOf(device, mountinfo), sourceUuid);
}

std::string volumeText(dev_t device) {
    // Kept while the mount table stays the same: every downloaded file's
    // folder grant is checked against it, and working it out reads udev's
    // folder and the mount table.
    static std::mutex mutex;
    static std::uint64_t generation = 0;
    static std::unordered_map<dev_t, std::string> known;
    const MountTableReading table = currentMountTable();
    {
        std::lock_guard lock(mutex);
        if (generation != table.generation) {
            known.clear();
            generation = table.generation;
        }
        if (auto found = known.find(device); found != known.end())
            return found->second;
    }
    std::string text = uuidFromUdev(device);
    if (text.empty())
        text = volumeTextFromMounts(device, table.text, uuidOfSource);
    std::lock_guard lock(mutex);
    if (generation == table.generation)
        known.emplace(device, text);
    return text;
}

bool namesVolume(std::string_view stored, dev_t device) {
    if (stored == volumeText(device))
        return true;
    return stored == numberedText(device, mountsOf(device, currentMountTable().text));
}

bool sameVolume(std::string_view first, std::string_view second) {
    return first == second || stillNamedByNumbers(first, second) ||
           stillNamedByNumbers(second, first);
}

} // namespace tervalane::platform
