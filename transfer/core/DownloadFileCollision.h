#pragma once

#include <string_view>

namespace tervalane {

// What download planning does with a file whose local name is taken. Stored
// by its text; a text that names no case reads as the first one.
enum class DownloadFileCollision { ask, skip, keepBoth, replace };

constexpr std::string_view rawValue(DownloadFileCollision policy) {
    switch (policy) {
    case DownloadFileCollision::ask:
        return "Ask";
    case DownloadFileCollision::skip:
        return "Skip";
    case DownloadFileCollision::keepBoth:
        return "Keep Both";
    case DownloadFileCollision::replace:
        return "Replace (Keep Backup)";
    }
    return "Ask";
}

constexpr DownloadFileCollision downloadFileCollision(std::string_view text) {
    for (auto policy : {DownloadFileCollision::skip, DownloadFileCollision::keepBoth,
                        DownloadFileCollision::replace})
        if (rawValue(policy) == text)
            return policy;
    return DownloadFileCollision::ask;
}

} // namespace tervalane
