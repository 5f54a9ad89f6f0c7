#pragma once

#include "platform/Uuid.h"
#include "store/TransferQueueRecords.h"
#include "transport/CancellationToken.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tervalane {

// A running download or upload preparation, shared (by shared_ptr) between
// the workspace that started it, its task and every admission it makes. The
// token is the only part background work touches; the other fields are read
// and written on the main thread, and cancelledByUser or interruption is set
// before the token is cancelled, so the settling afterwards sees it.
struct TransferPreparation {
    TransferPreparation(std::shared_ptr<CancellationToken> token,
                        std::optional<QueueResumeBinding> binding)
        : token(std::move(token)), binding(std::move(binding)) {}

    // A download preparation's token has no rate limit of its own.
    const std::shared_ptr<CancellationToken> token;
    // The saved-site binding passed to every admission, so that the queued
    // entries can be resumed with that site after a restart.
    const std::optional<QueueResumeBinding> binding;
    // The notice's id for a download preparation; an upload gets one but no notice.
    const Uuid noticeID = Uuid::random();
    // The user stopped it.
    bool cancelledByUser = false;
    // Why sleep or a lost network stopped it ("The computer went to sleep.",
    // "The network connection was lost."), unless the user stopped it first.
    std::optional<std::string> interruption;
    // Records handed to admission so far, failed admissions included.
    int admittedCount = 0;
};

} // namespace tervalane
