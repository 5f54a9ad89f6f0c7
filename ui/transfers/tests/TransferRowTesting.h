/*
 * Builds filled-in transfer values for tests, taking as arguments only what a test varies and
 * fixing the rest, such as the site and the creation time. The results belong to no model: a test
 * wraps them in a row or passes them to a workspace. Ids are random, so two calls never stand for
 * the same transfer, while the creation time is shared; a test that relies on age sets it with
 * at().
 */
#pragma once

#include "transfer/DownloadJob.h"
#include "transfer/DownloadPreparationNotice.h"
#include "transfer/FinderDownload.h"
#include "transfer/core/UploadBatch.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tervalane::testing {

inline Date at(double seconds) {
    return Date::fromSecondsSinceReferenceDate(seconds);
}

// An empty size means unknown. The received count is not checked against the size, so a test can
// build 1500 of 1000 bytes or a negative count.
inline DownloadJob download(DownloadJob::State state, std::optional<std::int64_t> size,
                            std::int64_t received = 0, std::int64_t rate = 0,
                            const std::string& name = "report.pdf") {
    DownloadJob job;
    job.record.id = Uuid::random();
    job.record.created = at(800'000'000);
    job.record.file = RemoteEntry(name, EntryKind::file, size, std::nullopt);
    job.record.detail = "Waiting.";
    job.state = state;
    job.received = received;
    job.bytesPerSecond = rate;
    return job;
}

inline FinderDownload finderDownload(FinderDownload::State state, std::optional<std::int64_t> total,
                                     std::int64_t received = 0, std::int64_t rate = 0) {
    FinderDownload row;
    row.id = Uuid::random();
    row.created = at(800'000'000);
    row.name = "dragged.iso";
    row.site = "files.example.com";
    row.totalBytes = total;
    row.state = state;
    row.received = received;
    row.bytesPerSecond = rate;
    return row;
}

// The state is free text here, unlike the enums of the downloads, so states outside the usual set
// can be built too.
inline UploadBatch uploadRow(const std::string& state,
                             std::optional<UploadProgress> progress = std::nullopt) {
    UploadBatch batch;
    batch.id = Uuid::random();
    batch.created = at(800'000'000);
    batch.site = "files.example.com";
    batch.directory = "/incoming";
    batch.state = state;
    batch.details = "Uploading to /incoming.";
    batch.progress = progress;
    return batch;
}

// Progress whose first movement, bytes over seconds, sets the rate exactly.
inline UploadProgress progress(std::int64_t total, std::int64_t bytes, double seconds) {
    // Starts at 0 bytes and 0 seconds, so one sample gives bytes divided by seconds: 1 byte over 2
    // seconds is 0.5 bytes/s.
    UploadProgress made(0, total, 0);
    made.sample(bytes, seconds);
    return made;
}

inline DownloadPreparationNotice notice(const std::string& state) {
    DownloadPreparationNotice made;
    made.id = Uuid::random();
    made.name = "3 selected items";
    made.site = "files.example.com";
    made.created = at(800'000'000);
    made.state = state;
    made.detail = "Expanding the selection.";
    return made;
}

} // namespace tervalane::testing
