/*
 * Stops running uploads and records how each one ended. stopActiveUploads notes the intent, pause
 * or cancel, in uploadStops_ and then cancels the tokens. When a run fails, finishStoppedUpload
 * reads that intent back, derives the final state from it, stores it and updates the row. The
 * intent has to be recorded before the token is cancelled, since a cancelled token alone does not
 * tell a pause from a cancel.
 */
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "transfer/core/UploadCheckpoints.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceDefaults.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

// How a running upload is stopped and how its stop is stored.

namespace tervalane {

namespace {

constexpr const char* pausedDetail = "Paused. Saved upload recovery information is preserved.";
constexpr const char* stopUnsaved =
    "The upload stopped, but its final state could not be saved. Review it before resuming.";

struct StoppedState {
    std::string state;
    std::string detail;
};

// The order of the tests matters, because pausing and cancelling both cancel the token. A cancel
// intent gives "Cancelled" whatever the token says; a cancelled token with no intent gives
// "Paused"; a live token with no intent is a real failure and gives "Needs Review" with its text.
StoppedState stoppedState(std::optional<TransferQueueIntent> intent, bool tokenCancelled,
                          const std::exception_ptr& failure) {
    if (intent == TransferQueueIntent::cancelled)
        return {"Cancelled", failureText(failure)};
    if (tokenCancelled || intent == TransferQueueIntent::paused)
        return {"Paused", pausedDetail};
    return {"Needs Review", failureText(failure)};
}

} // namespace

std::optional<TransferQueueIntent> WorkspaceModel::uploadStop(const Uuid& id) const {
    const auto& stops = root().uploadStops_;
    auto found = stops.find(id);
    return found == stops.end() ? std::nullopt : std::optional(found->second);
}

QCoro::Task<std::optional<UploadBatch>>
WorkspaceModel::finishStoppedUpload(Uuid id, std::shared_ptr<CancellationToken> token,
                                    std::exception_ptr failure) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        QPointer<WorkspaceModel> owner = transferOwner_;
        co_return co_await owner->finishStoppedUpload(id, std::move(token), std::move(failure));
    }
    std::optional<TransferQueueIntent> intent = uploadStop(id);
    for (;;) {
        const StoppedState end = stoppedState(intent, token->isCancelled(), failure);
        // An intent written just before the stop is stored before the batch.
        co_await transferQueue_->waitForWrites();
        std::exception_ptr unsaved;
        UploadBatch stored;
        try {
            auto mark = onWorker(this, *storeCalls_, [store = store_, id, end] {
                return markUploadStopped(*store, id, end.state, end.detail);
            });
            stored = co_await mark;
        } catch (...) {
            unsaved = std::current_exception();
        }
        // If the stop cannot be stored, the whole queue is paused and a flag is written to the
        // defaults. The row is changed in memory only, and the empty result keeps runUpload from
        // scheduling a retry.
        if (unsaved) {
            setQueuePaused(true);
            defaults_->writeNow("QueueRecoveryNeedsReview", true);
            auto row = std::ranges::find(uploads_, id, &UploadBatch::id);
            if (row != uploads_.end()) {
                std::vector<UploadBatch> uploads = uploads_;
                UploadBatch& review = uploads[std::size_t(row - uploads_.begin())];
                review.state = "Needs Review";
                review.details = stopUnsaved;
                review.progressID.reset();
                review.activeName.reset();
                review.activeSize.reset();
                review.progress.reset();
                setUploads(std::move(uploads));
                uploadMonitors_.erase(id);
            }
            setError(failureText(unsaved));
            co_return std::nullopt;
        }
        const std::optional<TransferQueueIntent> now = uploadStop(id);
        // Suppose "Paused" is being stored when the user cancels: the intent now differs from the
        // one used, so the loop runs again and stores "Cancelled". A batch the store reports as
        // "Completed" stays so, whatever intent arrived late.
        if (stored.state != "Completed" && now != intent) {
            // Paused or cancelled while the save ran: saved again.
            intent = now;
            continue;
        }
        updateUpload(stored, nullptr);
        co_return stored;
    }
}

void WorkspaceModel::stopActiveUploads(TransferQueueIntent intent) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->stopActiveUploads(intent);
        return;
    }
    std::vector<WorkspaceModel*> family{this};
    for (const auto& [windowID, child] : childWindows_)
        family.push_back(child.get());
    std::vector<Uuid> stopping;
    for (const auto& [id, token] : activeUploads_)
        stopping.push_back(id);
    // Single-file recoveries are not in activeUploads_, so their ids are collected from each
    // window of the family.
    for (WorkspaceModel* workspace : family)
        if (workspace->legacyUploadID_)
            stopping.push_back(*workspace->legacyUploadID_);
    std::vector<TransferQueueID> keys;
    for (const Uuid& id : stopping) {
        auto recorded = uploadStops_.find(id);
        // A pause never turns a cancel back.
        if (recorded == uploadStops_.end() || recorded->second != TransferQueueIntent::cancelled ||
            intent == TransferQueueIntent::cancelled)
            uploadStops_.insert_or_assign(id, intent);
        keys.push_back({TransferQueueID::Direction::upload, id});
    }
    if (keys.empty())
        return;
    // The runs read the intent when they end, so it goes first.
    transferQueue_->setIntent(keys, intent, std::nullopt, std::nullopt);
    // A run that saw its token cancelled before the intent was noted would be stored as "Paused"
    // even when the user had cancelled it.
    for (const auto& [id, token] : activeUploads_)
        token->cancel();
    for (WorkspaceModel* workspace : family)
        if (workspace->uploadToken_)
            workspace->uploadToken_->cancel();
}

} // namespace tervalane
