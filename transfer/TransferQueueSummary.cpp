/*
 * Computes the transfer queue's counts and its one-line status text from the lists passed in,
 * keeping nothing between calls. Small helpers count the rows in one state, one helper per kind of
 * list; the public counts add these up, and the status text is built on the same counts, so both
 * agree for the same lists.
 */
#include "transfer/TransferQueueSummary.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace tervalane {

namespace {

using State = DownloadJob::State;

std::int64_t jobsIn(const TransferQueueLists& lists, State state) {
    return std::ranges::count(lists.jobs, state, &DownloadJob::state);
}

std::int64_t fileManagerDownloadsIn(const TransferQueueLists& lists, State state) {
    return std::ranges::count(lists.fileManagerDownloads, state);
}

// Upload states are text and must match exactly, capitals and spaces included.
std::int64_t uploadsIn(const TransferQueueLists& lists, std::string_view state) {
    return std::ranges::count(lists.uploads, state, &UploadBatch::state);
}

} // namespace

std::int64_t activeDownloadCount(const TransferQueueLists& lists) {
    return jobsIn(lists, State::running) + fileManagerDownloadsIn(lists, State::running);
}

std::int64_t activeCount(const TransferQueueLists& lists) {
    return activeDownloadCount(lists) + uploadsIn(lists, "Uploading");
}

std::int64_t queuedCount(const TransferQueueLists& lists) {
    return jobsIn(lists, State::queued) + fileManagerDownloadsIn(lists, State::queued) +
           uploadsIn(lists, "Queued");
}

std::int64_t reviewCount(const TransferQueueLists& lists) {
    return jobsIn(lists, State::failed) + uploadsIn(lists, "Needs Review") +
           fileManagerDownloadsIn(lists, State::failed) +
           std::ranges::count(lists.notices, std::string_view("Needs Review"),
                              &DownloadPreparationNotice::state);
}

std::string transferSummary(const TransferQueueLists& lists) {
    std::vector<std::string> parts;
    // Parts appear in the text in the order of the calls below, and a zero count adds none. The
    // text passed in brings its own leading space: 3 and " queued" give "3 queued".
    const auto counted = [&](std::int64_t count, std::string_view what) {
        if (count >= 1)
            parts.push_back(std::to_string(count) + std::string(what));
    };
    if (!lists.online)
        parts.emplace_back("Offline");
    // A pause of the whole queue takes the place of the count of paused rows.
    if (lists.queuePaused)
        parts.emplace_back("Queue paused");
    else
        counted(jobsIn(lists, State::paused) + uploadsIn(lists, "Paused"), " paused");
    const std::int64_t active = activeCount(lists);
    // Preparing shows only while nothing is active: with two running downloads the text says "2
    // active" even when preparing is set.
    if (active == 0 && lists.preparing)
        parts.emplace_back("Preparing transfers…");
    else
        counted(active, " active");
    counted(queuedCount(lists), " queued");
    counted(reviewCount(lists), " to review");

    if (parts.empty())
        return "No transfers in progress";
    // Two running jobs, one queued upload and one failed job, with no flag raised, give "2 active
    // · 1 queued · 1 to review".
    std::string summary = parts.front();
    for (std::size_t index = 1; index < parts.size(); ++index)
        summary += " · " + parts[index];
    return summary;
}

} // namespace tervalane
