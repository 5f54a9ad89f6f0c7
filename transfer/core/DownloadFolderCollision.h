#pragma once

#include <string_view>

namespace tervalane {

// What download planning does with a folder whose local name is taken. Stored
// by its text; a text that names no case reads as the first one.
enum class DownloadFolderCollision { ask, skip, keepBoth };

constexpr std::string_view rawValue(DownloadFolderCollision policy) {
    switch (policy) {
    case DownloadFolderCollision::ask:
        return "Stop for Review";
    case DownloadFolderCollision::skip:
        return "Skip";
    case DownloadFolderCollision::keepBoth:
        return "Keep Both";
    }
    return "Stop for Review";
}

constexpr DownloadFolderCollision downloadFolderCollision(std::string_view text) {
    for (auto policy : {DownloadFolderCollision::skip, DownloadFolderCollision::keepBoth})
        if (rawValue(policy) == text)
            return policy;
    return DownloadFolderCollision::ask;
}

} // namespace tervalane
