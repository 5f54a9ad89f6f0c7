#pragma once

#include "store/TransferRecord.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"

#include <functional>
#include <memory>
#include <optional>

namespace tervalane {

// One running download, kept by the row's id while it runs.
struct DownloadWorker {
    std::shared_ptr<CancellationToken> token;
    Connection connection;
    // The end a user stop asked for (paused or cancelled); none otherwise.
    std::optional<TransferRecord::State> requestedEnd;
    // Stops the run's progress sampler; empty when none runs.
    std::function<void()> stopProgress;
};

} // namespace tervalane
