#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tervalane {

// What a folder sync does with one compared path; the title is shown.
enum class FolderSyncAction {
    skip,     // "Skip"
    upload,   // "Upload"
    download, // "Download"
};

// Which actions the user's chosen direction allows; the title is shown in the
// direction picker.
enum class FolderSyncDirection {
    both,     // "Two-way review"
    upload,   // "Upload changes"
    download, // "Download changes"
};

inline constexpr std::array<FolderSyncAction, 3> allFolderSyncActions = {
    FolderSyncAction::skip, FolderSyncAction::upload, FolderSyncAction::download};
inline constexpr std::array<FolderSyncDirection, 3> allFolderSyncDirections = {
    FolderSyncDirection::both, FolderSyncDirection::upload, FolderSyncDirection::download};

std::string_view title(FolderSyncAction action);
std::string_view title(FolderSyncDirection direction);
std::optional<FolderSyncAction> folderSyncActionFromTitle(std::string_view title);
std::optional<FolderSyncDirection> folderSyncDirectionFromTitle(std::string_view title);

// Every direction permits skip; an upload-only sync never downloads and a
// download-only sync never uploads.
bool permits(FolderSyncDirection direction, FolderSyncAction action);

} // namespace tervalane
