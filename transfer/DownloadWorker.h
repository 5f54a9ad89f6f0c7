#pragma once

#include "store/TransferRecord.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"

#include <QObject>
#include <memory>
#include <optional>

namespace tervalane {

// One running download, kept by the workspace that owns the transfer lists
// under its row's id from launch until the run has settled the row. Main
// thread only, apart from the token.
struct DownloadWorker {
    std::shared_ptr<CancellationToken> token;
    // The connection the run was launched with.
    Connection connection;
    // The end a user stop asked for (paused or cancelled); the run settles in it.
    std::optional<TransferRecord::State> requestedEnd;
    // What the run's 250 ms progress samples are scheduled on (TimerSource):
    // when the last copy goes, the sampling stops.
    std::shared_ptr<QObject> progress;

    // Records the end wanted, then cancels the token. A cancel already asked
    // for stays, whatever is asked after it.
    void requestEnd(TransferRecord::State end);
};

} // namespace tervalane
