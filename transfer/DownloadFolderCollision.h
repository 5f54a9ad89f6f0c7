#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tervalane {

// What planning does when a server folder's local name is already taken; a
// workspace setting stored by its text.
enum class DownloadFolderCollision {
    ask,      // planning stops with destinationExists
    skip,     // the server folder and everything in it are left out
    keepBoth, // the contents go into a new folder under the first free copy name
};

inline constexpr std::array allDownloadFolderCollisions{
    DownloadFolderCollision::ask, DownloadFolderCollision::skip, DownloadFolderCollision::keepBoth};

// "Stop for Review", "Skip", "Keep Both".
std::string_view text(DownloadFolderCollision policy);
// Exactly one of those texts, letter case included; none for any other.
std::optional<DownloadFolderCollision> downloadFolderCollisionFromText(std::string_view text);
// The stored setting: a missing or unknown text reads as ask.
DownloadFolderCollision downloadFolderCollisionSetting(std::optional<std::string_view> stored);

} // namespace tervalane
