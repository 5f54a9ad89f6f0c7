/*
 * Locates the program's resource folder and hands out files from it, along with the values in its
 * Info.plist. Each lookup goes through resource(), which builds a candidate path and lets
 * contains() decide on the resolved form, so links and dot-dot parts are judged by where they
 * lead. Failures come back as empty results, and nothing is cached except the folder path.
 */
#include "kit/HalvexMainBundle.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <fcntl.h>
#include <system_error>

namespace halvex {

namespace fs = std::filesystem;
using tervalane::platform::PropertyListDictionary;
using tervalane::platform::PropertyListValue;

namespace {

// canonical needs the whole path to exist, so a missing file gives nothing here, just like an
// unreadable folder on the way. The error_code form reports this without a filesystem_error.
std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    return real;
}

} // namespace

const HalvexMainBundle& HalvexMainBundle::shared() {
    static const HalvexMainBundle bundle([]() -> std::optional<fs::path> {
        const std::optional<fs::path> executable = resolved("/proc/self/exe");
        if (!executable)
            return std::nullopt;
        // <prefix>/bin/<program>: the resources are in <prefix>/share/tervalane.
        return executable->parent_path().parent_path() / "share" / "tervalane";
    }());
    return bundle;
}

HalvexMainBundle::HalvexMainBundle(std::optional<fs::path> resources)
    : resources_(std::move(resources)) {}

PropertyListDictionary HalvexMainBundle::information() const {
    const std::optional<fs::path> file = resource("Info", "plist");
    if (!file)
        return {};
    try {
        const tervalane::platform::FileDescriptor descriptor(
            ::open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!descriptor)
            return {};
        // The limit is 65,536 bytes, and the read uses the descriptor already opened, so it does
        // not look the path up a second time.
        const std::optional<std::string> bytes = tervalane::platform::readRegularFile(
            descriptor, static_cast<off_t>(largestInformation));
        if (!bytes)
            return {};
        const PropertyListValue value = tervalane::platform::readPropertyList(*bytes);
        if (const PropertyListDictionary* dictionary = value.dictionary())
            return *dictionary;
    } catch (const std::exception&) {
    }
    // Exceptions from reading or parsing also end here, so a caller cannot tell a malformed file
    // from a missing one.
    return {};
}

std::optional<PropertyListValue> HalvexMainBundle::information(const std::string& key) const {
    PropertyListDictionary dictionary = information();
    const auto found = dictionary.find(key);
    if (found == dictionary.end())
        return std::nullopt;
    // The dictionary is this call's own copy, so the value can be moved out of it. Each call reads
    // the file again; for several keys, fetch the dictionary once.
    return std::move(found->second);
}

std::optional<fs::path> HalvexMainBundle::resource(const std::string& name,
                                                   const std::string& extension,
                                                   const std::string& subfolder) const {
    if (!resources_ || name.empty() || name.find('/') != std::string::npos ||
        extension.find('/') != std::string::npos)
        return std::nullopt;
    fs::path candidate = *resources_;
    // The subfolder may have several parts and is not checked here. An absolute one would replace
    // the root in this join, which is why contains() has to see the finished candidate.
    if (!subfolder.empty())
        candidate /= subfolder;
    candidate /= extension.empty() ? name : name + "." + extension;
    if (!contains(candidate))
        return std::nullopt;
    return resolved(candidate);
}

bool HalvexMainBundle::contains(const fs::path& path) const {
    if (!resources_)
        return false;
    const std::optional<fs::path> root = resolved(*resources_);
    const std::optional<fs::path> file = resolved(path);
    if (!root || !file)
        return false;
    std::error_code error;
    if (!fs::is_regular_file(*file, error))
        return false;
    // Inside means below the root, component by component.
    auto [rootEnd, fileAt] = std::mismatch(root->begin(), root->end(), file->begin(), file->end());
    // With the root /opt/share/tervalane, the file /opt/share/tervalane2/a stops at the third name
    // and is refused, though a plain string prefix test would accept it. The second condition
    // refuses the root itself.
    return rootEnd == root->end() && fileAt != file->end();
}

} // namespace halvex
