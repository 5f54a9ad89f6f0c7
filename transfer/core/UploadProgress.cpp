/*
 * Turns position samples into a smoothed upload rate, from which the time left is derived. Samples
 * must come with increasing times; the rate is held between movements until the stall limit clears
 * it.
 */
#include "transfer/core/UploadProgress.h"

#include <algorithm>
#include <cmath>

namespace tervalane {

namespace {

constexpr double timeConstant = 1.5;
constexpr double stallSeconds = 2;

} // namespace

UploadProgress::UploadProgress(std::int64_t bytes, std::int64_t total, double time)
    : bytes_(0), total_(std::max<std::int64_t>(total, 0)), previousTime_(time),
      lastMovement_(time) {
    bytes_ = bytes < 0 ? 0 : std::min(bytes, total_);
}

void UploadProgress::sample(std::int64_t position, double time) {
    const double elapsed = time - previousTime_;
    // Also false for a time that is not a number.
    if (!(elapsed > 0))
        return;
    const std::int64_t clamped = std::max<std::int64_t>(std::min(position, total_), 0);
    // Going backwards means the transfer began again, so the old rate no longer applies and is
    // dropped to 0.
    if (clamped < bytes_) {
        *this = UploadProgress(clamped, total_, time);
        return;
    }
    if (clamped > bytes_) {
        const double instant = static_cast<double>(clamped - bytes_) / elapsed;
        // Longer gaps trust the new sample more: after 1.5 seconds the weight is about 0.63, so
        // 100 followed by an instant 200 gives about 163.
        const double weight = 1 - std::exp(-elapsed / timeConstant);
        // The first movement after a start or a stall is taken as it is.
        bytesPerSecond_ =
            bytesPerSecond_ == 0 ? instant : weight * instant + (1 - weight) * bytesPerSecond_;
        lastMovement_ = time;
    } else if (time - lastMovement_ >= stallSeconds) {
        bytesPerSecond_ = 0;
    }
    previousTime_ = time;
    bytes_ = clamped;
}

std::optional<double> UploadProgress::secondsRemaining() const {
    if (bytesPerSecond_ > 0 && bytes_ < total_)
        return static_cast<double>(total_ - bytes_) / bytesPerSecond_;
    return std::nullopt;
}

double UploadProgress::fraction() const {
    // An empty file counts as fully done, which also avoids dividing 0 by 0.
    return total_ == 0 ? 1 : static_cast<double>(bytes_) / static_cast<double>(total_);
}

} // namespace tervalane
