/*
 * Works out the transfers button from the model in one pass: the queue counts choose the icon, the
 * running transfers give the fraction, and both texts are built from the summary. Nothing is kept
 * between calls.
 */
#include "ui/transfers/TransferButtonValues.h"

#include "ui/transfers/PercentText.h"
#include "ui/transfers/TransferQueueCounts.h"
#include "ui/transfers/TransferRow.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <vector>

namespace tervalane {

std::optional<double> transferFraction(const WorkspaceModel& model) {
    std::vector<TransferRow> running;
    for (const DownloadJob& job : model.jobs())
        if (job.state == DownloadJob::State::running)
            running.emplace_back(job);
    for (const FinderDownload& download : model.finderDownloads())
        if (download.state == FinderDownload::State::running)
            running.emplace_back(download);
    for (const UploadBatch& batch : model.uploads())
        if (batch.state == "Uploading")
            running.emplace_back(batch);
    if (running.empty())
        return std::nullopt;
    double received = 0;
    double total = 0;
    // Bytes are added up before dividing, so large transfers weigh more: 10 of 100 and 300 of 300
    // give 310 / 400 = 0.775, not the mean of the two shares.
    for (const TransferRow& row : running) {
        const std::optional<TransferRow::Bytes> bytes = row.bytes();
        if (!bytes)
            return std::nullopt;
        received += static_cast<double>(bytes->received);
        total += static_cast<double>(bytes->total);
    }
    // More bytes received than announced, such as 120 of 100, still reads as 1.
    return std::clamp(received / total, 0.0, 1.0);
}

TransferButtonValues transferButtonValues(const WorkspaceModel& model) {
    const TransferQueueCounts counts = transferQueueCounts(model);
    TransferButtonValues values;
    if (counts.active > 0 || counts.preparing)
        values.icon = TransferButtonValues::Icon::progress;
    else if (counts.review > 0)
        values.icon = TransferButtonValues::Icon::review;
    else if (model.queuePaused())
        values.icon = TransferButtonValues::Icon::paused;
    // May be none while the icon shows progress, as when something is only being prepared.
    values.fraction = transferFraction(model);
    values.accessibilitySummary = QString::fromStdString(counts.summary);
    if (values.fraction)
        values.accessibilitySummary += QStringLiteral(". Active transfers: ") +
                                       percentText(*values.fraction) + QStringLiteral(" complete.");
    // Built last so that the tooltip carries the percentage too.
    values.toolTip = QStringLiteral("Show transfers — ") + values.accessibilitySummary;
    return values;
}

} // namespace tervalane
