#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tervalane {

// What planning does when a file's local name is already taken; a workspace
// setting stored by its text.
enum class DownloadFileCollision {
    ask,      // planned as usual; the taken name is met when the file is published
    skip,     // saved as cancelled
    keepBoth, // planned under the first free copy name
    replace,  // an existing regular file approved for replacement, kept under a copy name
};

inline constexpr std::array allDownloadFileCollisions{
    DownloadFileCollision::ask, DownloadFileCollision::skip, DownloadFileCollision::keepBoth,
    DownloadFileCollision::replace};

// "Ask", "Skip", "Keep Both", "Replace (Keep Backup)".
std::string_view text(DownloadFileCollision policy);
// Exactly one of those texts, letter case included; none for any other.
std::optional<DownloadFileCollision> downloadFileCollisionFromText(std::string_view text);
// The stored setting: a missing or unknown text reads as ask.
DownloadFileCollision downloadFileCollisionSetting(std::optional<std::string_view> stored);

} // namespace tervalane
