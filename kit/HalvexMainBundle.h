#pragma once

#include "platform/PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>

namespace halvex {

// The application's own resources: share/tervalane under the install prefix
// (or the build tree, which has the same shape), found from /proc/self/exe and
// never from the current folder or the environment. Its Info.plist is the
// bundle's information dictionary, written by the build.
class HalvexMainBundle {
public:
    static constexpr std::size_t largestInformation = 64 * 1024;

    // The running program's, determined once per process.
    static const HalvexMainBundle& shared();
    // Resources in this folder (a test's own); nothing when it is not given.
    explicit HalvexMainBundle(std::optional<std::filesystem::path> resources);

    const std::optional<std::filesystem::path>& resources() const { return resources_; }

    // The dictionary of Info.plist, read afresh; empty when the file is
    // missing, too large or not a dictionary.
    tervalane::platform::PropertyListDictionary information() const;
    // One value of it, when present.
    std::optional<tervalane::platform::PropertyListValue> information(const std::string& key) const;

    // name.extension at the top of the resources or in the given subfolder:
    // the resolved path of a regular file that lies inside the resolved
    // resources folder, else nothing.
    std::optional<std::filesystem::path> resource(const std::string& name,
                                                  const std::string& extension,
                                                  const std::string& subfolder = {}) const;
    // Whether the path, resolved, is a regular file inside the resources.
    bool contains(const std::filesystem::path& path) const;

private:
    std::optional<std::filesystem::path> resources_;
};

} // namespace halvex
