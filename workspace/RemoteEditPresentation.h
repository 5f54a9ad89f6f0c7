#pragma once

#include "remote-edit/RemoteEdit.h"
#include "remote-edit/WorkingCopyReview.h"

#include <optional>
#include <string>

namespace tervalane {

// How the Remote Edits window shows one working copy: its review, or why
// it could not be reviewed.
struct RemoteEditPresentation {
    RemoteEdit edit;
    std::optional<remoteEdit::WorkingCopyReview> review;
    std::optional<std::string> problem;
};

} // namespace tervalane
