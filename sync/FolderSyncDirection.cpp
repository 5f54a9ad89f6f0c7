/*
 * Turns sync actions and directions into their titles and back, and tells which actions a
 * direction lets through; it holds no state.
 */
#include "sync/FolderSyncDirection.h"

namespace tervalane {

std::string_view title(FolderSyncAction action) {
    switch (action) {
    case FolderSyncAction::skip:
        return "Skip";
    case FolderSyncAction::upload:
        return "Upload";
    case FolderSyncAction::download:
        return "Download";
    }
    return "Skip";
}

std::string_view title(FolderSyncDirection direction) {
    switch (direction) {
    case FolderSyncDirection::both:
        return "Two-way review";
    case FolderSyncDirection::upload:
        return "Upload changes";
    case FolderSyncDirection::download:
        return "Download changes";
    }
    return "Two-way review";
}

// Compares with the titles that title returns, so both ways share one set of strings. The match is
// exact: "upload" in lower case gives no action.
std::optional<FolderSyncAction> folderSyncActionFromTitle(std::string_view text) {
    for (FolderSyncAction action : allFolderSyncActions)
        if (title(action) == text)
            return action;
    return std::nullopt;
}

// The parameter is text, not title, because that name would hide the function called in the loop.
std::optional<FolderSyncDirection> folderSyncDirectionFromTitle(std::string_view text) {
    for (FolderSyncDirection direction : allFolderSyncDirections)
        if (title(direction) == text)
            return direction;
    return std::nullopt;
}

// Refuses just the two opposed pairs, so both lets upload and download through.
bool permits(FolderSyncDirection direction, FolderSyncAction action) {
    return !(direction == FolderSyncDirection::upload && action == FolderSyncAction::download) &&
           !(direction == FolderSyncDirection::download && action == FolderSyncAction::upload);
}

} // namespace tervalane
