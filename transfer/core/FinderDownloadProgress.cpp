/*
 * Adds up bytes over a series of files whose current counts live on a cancellation token.
 * beginFile zeroes the token, sample adds its counts to the totals without storing them, and
 * endFile stores them. The shared lock keeps a sample from counting an ending file twice or not at
 * all.
 */
#include "transfer/core/FinderDownloadProgress.h"

#include <limits>

namespace tervalane {

namespace {

std::int64_t saturatingSum(std::int64_t total, std::int64_t added) {
    if (added <= 0)
        return total;
    // Tested before adding, since signed overflow is undefined: a total 5 below the maximum plus
    // 10 gives the maximum.
    if (total > std::numeric_limits<std::int64_t>::max() - added)
        return std::numeric_limits<std::int64_t>::max();
    return total + added;
}

} // namespace

void FinderDownloadProgress::beginFile(CancellationToken& token) {
    std::lock_guard guard(lock_);
    token.resetDownloadProgress();
    readingFile_ = true;
}

FinderDownloadProgress::Sample
FinderDownloadProgress::sample(const CancellationToken& token) const {
    std::lock_guard guard(lock_);
    Sample sample{received_, downloaded_};
    if (readingFile_) {
        sample.received = saturatingSum(sample.received, token.receivedBytes());
        sample.downloaded = saturatingSum(sample.downloaded, token.downloadedBytes());
    }
    return sample;
}

void FinderDownloadProgress::endFile(const CancellationToken& token) {
    std::lock_guard guard(lock_);
    // Without an open file nothing is added, so a repeated endFile cannot count the same token
    // values twice.
    if (readingFile_) {
        received_ = saturatingSum(received_, token.receivedBytes());
        downloaded_ = saturatingSum(downloaded_, token.downloadedBytes());
    }
    readingFile_ = false;
}

} // namespace tervalane
