#pragma once

#include "store/FileIdentity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tervalane::remoteEdit {

// A local file as a review proved it: enough to tell, without reading it,
// whether it is still the same unchanged file.
struct ReviewFile {
    FileIdentity identity;
    std::int64_t size = 0;

    friend bool operator==(const ReviewFile&, const ReviewFile&) = default;
};

// What a review of a working copy found: its state, the text to show, and
// whether and under which name it may be published.
struct WorkingCopyReview {
    enum class State { ready, changed, published, pending, legacyPublished };

    State state = State::ready;
    std::string detail;
    bool canPublish = false;
    std::string defaultTargetName;
    // The name an unfinished publication writes to.
    std::optional<std::string> pendingTargetName;
    bool requiresNewName = false;
    // The record as reviewed, encoded with sorted keys.
    std::string savedState;
    // Original, Working, the baseline and, while a publication is unfinished,
    // its source snapshot; empty for a record with a local operation.
    std::vector<ReviewFile> files;

    friend bool operator==(const WorkingCopyReview&, const WorkingCopyReview&) = default;
};

} // namespace tervalane::remoteEdit
