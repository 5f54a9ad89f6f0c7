/*
 * Finds the kit's resource folder from the place of the running program. bundle() works out the
 * one folder to search and keeps the answer, found or not; locate() does the search.
 */
#include "kit/HalvexRecommendationResources.h"

#include <set>
#include <system_error>

namespace halvex {

namespace fs = std::filesystem;

const std::optional<fs::path>& HalvexRecommendationResources::bundle() {
    static const std::optional<fs::path> found = [] {
        std::error_code error;
        // Resolves the link to the real program file: /opt/x/bin/app leads to
        // /opt/x/share/tervalane.
        const fs::path executable = fs::canonical("/proc/self/exe", error);
        if (error)
            return std::optional<fs::path>();
        // <prefix>/bin/<program>: the resources are in <prefix>/share/tervalane.
        return locate({executable.parent_path().parent_path() / "share" / "tervalane"});
    }();
    return found;
}

std::optional<fs::path>
HalvexRecommendationResources::locate(const std::vector<fs::path>& folders) {
    std::set<fs::path> tried;
    for (const fs::path& folder : folders) {
        // Normalized by text alone, so "/a/b/../c" and "/a/c" count as one folder; symbolic links
        // are not followed here.
        const fs::path standardized = folder.lexically_normal();
        if (!folder.is_absolute() || !tried.insert(standardized).second)
            continue;
        // Both names are tried in one folder before the next, so an earlier folder's ".resources"
        // wins over a later folder's ".bundle".
        for (const char* name : {"HalvexKit_HalvexKit.bundle", "HalvexKit_HalvexKit.resources"}) {
            std::error_code error;
            if (fs::is_directory(standardized / name, error))
                return standardized / name;
        }
    }
    return std::nullopt;
}

} // namespace halvex
