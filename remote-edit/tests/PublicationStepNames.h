#pragma once

#include "remote-edit/PublicationStep.h"

#include <array>
#include <string_view>

namespace tervalane::testing {

// The observer steps by the names the publishing program takes.
inline constexpr std::array<std::string_view, 7> publicationStepNames{
    "prepared",     "stagedCheckpoint", "publishingCheckpoint", "draftPlaced", "backupPlaced",
    "targetPlaced", "completed"};

inline std::string_view stepName(remoteEdit::PublicationStep step) {
    return publicationStepNames[static_cast<std::size_t>(step)];
}

} // namespace tervalane::testing
