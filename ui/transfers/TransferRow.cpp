/*
 * Turns one copied transfer item into the text and numbers a status row shows. Each method visits
 * the payload variant and picks the fields of the kind it holds; nothing is cached, and a changed
 * item needs a new row. The state word steers the rest: order sorts by it, and bytes and activity
 * give progress only while isActiveState accepts it. Rate and time texts come from the file-local
 * helpers above the methods.
 */
#include "ui/transfers/TransferRow.h"

#include "platform/DurationText.h"
#include "ui/common/ByteCountText.h"

#include <algorithm>
#include <cmath>

namespace tervalane {

namespace {

constexpr double longestSeconds = 315'360'000;              // ten years of 365 days
// A double holds 2^62 exactly and it lies below the signed 64-bit limit, so a rate capped here
// converts without overflow.
constexpr double largestRate = 4'611'686'018'427'387'904.0; // 2^62
constexpr const char* separator = " · ";

// Merges several lambdas into one visitor. A lambda naming the exact payload type wins over a
// generic one, so the auto overloads serve only the kinds not listed beside them.
template <class... F> struct Overloaded : F... { using F::operator()...; };

std::string bytesText(std::int64_t bytes) {
    return byteCountText(bytes).toStdString();
}

std::string rateText(std::int64_t bytesPerSecond) {
    return bytesText(bytesPerSecond) + "/s";
}

std::optional<TransferRow::Bytes> clampedBytes(std::optional<std::int64_t> total,
                                               std::int64_t received) {
    // A missing or zero total gives no progress at all. Otherwise received is forced into range:
    // 120 of 100 becomes 100 of 100, and -5 becomes 0.
    if (!total || *total < 1)
        return std::nullopt;
    return TransferRow::Bytes{std::clamp<std::int64_t>(received, 0, *total), *total};
}

std::string finderActivity(const FinderDownload& download) {
    const std::optional<std::int64_t>& total = download.totalBytes;
    // Every byte is in but the item still counts as active, so the wait is shown as verifying,
    // whatever the rate says.
    if (total && *total >= 1 && download.received >= *total)
        return "Verifying…";
    if (download.bytesPerSecond < 1)
        return download.received < 1 ? "Preparing…" : bytesText(download.received) + " received";
    // Time left needs a total, so a rate without one is paired with the bytes received so far.
    if (!total)
        return bytesText(download.received) + separator + rateText(download.bytesPerSecond);
    return rateText(download.bytesPerSecond) + separator + download.timeRemaining();
}

std::string uploadActivity(const UploadBatch& batch) {
    if (!batch.progress)
        return "Preparing…";
    const UploadProgress& progress = *batch.progress;
    // Tested before the rate, so an upload with all its bytes sent reads as verifying whatever the
    // last rate was. Equality also holds for an empty upload, 0 of 0.
    if (progress.bytes() == progress.total())
        return "Verifying…";
    const double rate = progress.bytesPerSecond();
    // A rate that is not a number or infinite is no rate at all: converting
    // it to an integer would be undefined.
    if (!std::isfinite(rate) || rate < 1.0)
        return batch.state;
    std::string text = rateText(static_cast<std::int64_t>(std::min(rate, largestRate)));
    // Equality was handled above, so this catches a count that has run past the total, where the
    // time left would be negative.
    if (progress.bytes() >= progress.total())
        return text;
    // With 400 of 1000 bytes sent at 250 a second, 600 / 250 is 2.4, which rounds up to 3 seconds.
    const double left =
        (static_cast<double>(progress.total()) - static_cast<double>(progress.bytes())) / rate;
    // Bounded as a double first: the quotient can pass the 64-bit range.
    const double seconds = std::clamp(std::ceil(left), 1.0, longestSeconds);
    return text + separator + platform::abbreviatedDuration(static_cast<std::int64_t>(seconds));
}

} // namespace

bool isActiveState(const std::string& state) {
    return state == "Downloading" || state == "Uploading" || state == "Preparing";
}

Uuid TransferRow::id() const {
    return std::visit(Overloaded{[](const DownloadJob& job) { return job.record.id; },
                                 [](const auto& item) {
                                     return item.id;
                                 }},
                      payload_);
}

std::string TransferRow::state() const {
    // std::visit needs the same return type from every lambda, hence the explicit std::string
    // around text().
    return std::visit(
        Overloaded{[](const DownloadJob& job) { return std::string(text(job.state)); },
                   [](const FinderDownload& download) { return std::string(text(download.state)); },
                   [](const auto& item) {
                       return item.state;
                   }},
        payload_);
}

std::string TransferRow::detail() const {
    return std::visit(Overloaded{[](const DownloadJob& job) {
                                     std::string text = job.record.detail;
                                     const auto& kept = job.record.retainedBackupPaths;
                                     if (!kept || kept->empty())
                                         return text;
                                     text += "\n\nPrevious local files were preserved at:";
                                     for (const std::string& path : *kept)
                                         text += "\n" + path;
                                     return text;
                                 },
                                 [](const UploadBatch& batch) { return batch.details; },
                                 [](const auto& item) {
                                     return item.detail;
                                 }},
                      payload_);
}

int TransferRow::order() const {
    const std::string word = state();
    if (isActiveState(word))
        return 0;
    if (word == "Needs Review")
        return 1;
    if (word == "Queued" || word == "Paused")
        return 2;
    // Finished, cancelled and unrecognised words all land here, so an upload text not listed above
    // sorts last.
    return 3;
}

std::optional<TransferRow::Bytes> TransferRow::bytes() const {
    if (!isActiveState(state()))
        return std::nullopt;
    return std::visit(Overloaded{[](const DownloadJob& job) {
                                     return clampedBytes(job.record.file.size(), job.received);
                                 },
                                 [](const FinderDownload& download) {
                                     return clampedBytes(download.totalBytes, download.received);
                                 },
                                 [](const UploadBatch& batch) -> std::optional<Bytes> {
                                     if (!batch.progress || batch.progress->total() <= 0)
                                         return std::nullopt;
                                     return Bytes{batch.progress->bytes(), batch.progress->total()};
                                 },
                                 [](const DownloadPreparationNotice&) -> std::optional<Bytes> {
                                     return std::nullopt;
                                 }},
                      payload_);
}

std::string TransferRow::activity() const {
    const std::string word = state();
    if (!isActiveState(word))
        return word;
    return std::visit(
        Overloaded{[&](const DownloadJob& job) {
                       // A rate below 1 gives no time left, so the state word stands in;
                       // rowSummary compares the two to avoid showing the word twice.
                       if (job.bytesPerSecond < 1)
                           return word;
                       return rateText(job.bytesPerSecond) + separator + job.timeRemaining();
                   },
                   [](const FinderDownload& download) { return finderActivity(download); },
                   [](const UploadBatch& batch) { return uploadActivity(batch); },
                   [](const DownloadPreparationNotice& notice) {
                       return notice.state;
                   }},
        payload_);
}

std::string TransferRow::name() const {
    return std::visit(
        Overloaded{[](const DownloadJob& job) { return job.record.effectiveLocalName(); },
                   [](const UploadBatch& batch) {
                       // The file being sent names the row first, then the recovery's remote
                       // target, then the directory.
                       if (batch.activeName)
                           return *batch.activeName;
                       if (batch.recovery)
                           return batch.recovery->remote.target();
                       return batch.directory;
                   },
                   [](const auto& item) {
                       return item.name;
                   }},
        payload_);
}

} // namespace tervalane
