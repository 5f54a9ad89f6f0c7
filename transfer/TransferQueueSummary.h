#pragma once

#include "transfer/DownloadJob.h"
#include "transfer/DownloadPreparationNotice.h"
#include "transfer/core/UploadBatch.h"

#include <cstdint>
#include <span>
#include <string>

namespace tervalane {

// What the queue's counts and one-line status are computed from, on demand,
// on the main thread: the owner's published lists and flags.
struct TransferQueueLists {
    std::span<const DownloadJob> jobs;
    // The states of the file-manager download rows; theirs are the download
    // rows' cases queued, running, completed, cancelled and failed.
    std::span<const DownloadJob::State> fileManagerDownloads;
    std::span<const UploadBatch> uploads;
    std::span<const DownloadPreparationNotice> notices;
    // The owner's.
    bool online = true;
    // This workspace's.
    bool queuePaused = false;
    // The owner or one of its children is preparing transfers.
    bool preparing = false;
};

// Running downloads of both kinds.
std::int64_t activeDownloadCount(const TransferQueueLists& lists);
// Those and the uploads in "Uploading".
std::int64_t activeCount(const TransferQueueLists& lists);
// Queued downloads of both kinds and uploads in "Queued".
std::int64_t queuedCount(const TransferQueueLists& lists);
// Failed downloads of both kinds, uploads and notices in "Needs Review".
std::int64_t reviewCount(const TransferQueueLists& lists);

// "Offline", "Queue paused" or "<n> paused", "Preparing transfers…" or
// "<n> active", "<n> queued" and "<n> to review", those that apply joined by
// " · "; "No transfers in progress" when none does.
std::string transferSummary(const TransferQueueLists& lists);

} // namespace tervalane
