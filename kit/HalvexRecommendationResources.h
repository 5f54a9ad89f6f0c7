#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace halvex {

// The kit's resource bundle: the folder "HalvexKit_HalvexKit.bundle" (else
// "HalvexKit_HalvexKit.resources") in share/tervalane under the install
// prefix, found from /proc/self/exe; never from the current folder or the
// environment.
class HalvexRecommendationResources {
public:
    HalvexRecommendationResources() = delete;

    // Determined once per process.
    static const std::optional<std::filesystem::path>& bundle();
    // The first bundle found in the folders, in order; folders that are not
    // absolute or were tried already are skipped.
    static std::optional<std::filesystem::path>
    locate(const std::vector<std::filesystem::path>& folders);
};

} // namespace halvex
