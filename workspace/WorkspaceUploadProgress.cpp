#include "platform/ContinuousClock.h"
#include "platform/qt/EventLoop.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <chrono>

// The upload rows of the transfer list and the sampler of each sending batch.

namespace tervalane {

namespace {

constexpr std::chrono::milliseconds samplingPeriod(250);

double uptimeSeconds() {
    return std::chrono::duration<double>(ContinuousClock::now().time_since_epoch()).count();
}

} // namespace

const QObject* WorkspaceModel::uploadMonitor(const Uuid& id) const {
    const auto& monitors = root().uploadMonitors_;
    auto found = monitors.find(id);
    return found == monitors.end() ? nullptr : found->second.get();
}

void WorkspaceModel::updateUpload(UploadBatch batch, std::shared_ptr<CancellationToken> token) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->updateUpload(std::move(batch), std::move(token));
        return;
    }
    std::vector<UploadBatch> uploads = uploads_;
    auto row = std::ranges::find(uploads, batch.id, &UploadBatch::id);
    const bool listed = row != uploads.end();
    const std::optional<Uuid> previous = listed ? row->progressID : std::nullopt;
    const bool samePhase = previous == batch.progressID;
    // The rate the sampler keeps lives in the row through every report of
    // one phase; a new phase brings its own.
    if (samePhase)
        batch.progress = listed ? row->progress : std::nullopt;
    const Uuid id = batch.id;
    const bool completed = batch.state == "Completed";
    const bool sending = batch.progressID && batch.state == "Uploading";
    const std::optional<Uuid> progressID = batch.progressID;
    const std::optional<std::int64_t> activeSize = batch.activeSize;
    if (listed)
        *row = std::move(batch);
    else
        uploads.push_back(std::move(batch));
    setUploads(std::move(uploads));
    if (completed)
        trimTransferHistory();

    if (!sending) {
        uploadMonitors_.erase(id);
        return;
    }
    if (!token || !activeSize)
        return;
    if (samePhase && uploadMonitors_.contains(id))
        return;
    // Dropping the old sampler's context drops its pending tick.
    auto monitor = std::make_unique<QObject>();
    QObject* context = monitor.get();
    uploadMonitors_.insert_or_assign(id, std::move(monitor));
    sampleUpload(id, *progressID, std::move(token), *activeSize, context);
}

void WorkspaceModel::sampleUpload(Uuid id, Uuid progressID,
                                  std::shared_ptr<CancellationToken> token, std::int64_t activeSize,
                                  QObject* monitor) {
    // The tick is tied to the sampler's context, owned by this workspace, so
    // a workspace that is gone or a sampler that was replaced gets no tick.
    timers_->schedule(samplingPeriod, monitor,
                      [this, id, progressID, token = std::move(token), activeSize, monitor] {
                          auto row = std::ranges::find(uploads_, id, &UploadBatch::id);
                          if (row == uploads_.end() || row->progressID != progressID ||
                              token->isCancelled())
                              return;
                          const std::int64_t sent = token->sentBytes();
                          if (sent >= 0) {
                              const double now = uptimeSeconds();
                              std::vector<UploadBatch> uploads = uploads_;
                              UploadBatch& sampled = uploads[std::size_t(row - uploads_.begin())];
                              if (!sampled.progress)
                                  sampled.progress.emplace(sent, activeSize, now);
                              sampled.progress->sample(sent, now);
                              setUploads(std::move(uploads));
                          }
                          sampleUpload(id, progressID, token, activeSize, monitor);
                      });
}

} // namespace tervalane
