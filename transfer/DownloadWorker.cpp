/*
 * Stores the wanted end before cancelling, so it is in place once the token reads cancelled.
 */
#include "transfer/DownloadWorker.h"

namespace tervalane {

void DownloadWorker::requestEnd(TransferRecord::State end) {
    // Paused then cancelled ends as cancelled; cancelled then paused stays cancelled.
    if (requestedEnd != TransferRecord::State::cancelled)
        requestedEnd = end;
    token->cancel();
}

} // namespace tervalane
