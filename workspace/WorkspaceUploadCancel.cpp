/*
 * Cancels single uploads or all waiting ones. A running upload gets its intent recorded and its
 * token cancelled, and its own stop path does the rest. A waiting row changes on screen at once
 * while saveUploadCancel writes the result in the background, with savingQueueRows_ keeping a
 * second cancel away until then. Cancelling all of them also stops preparations in each window of
 * the family.
 */
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "transfer/core/UploadCheckpoints.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

// Cancelling one upload row, and every waiting one.

namespace tervalane {

namespace {

constexpr const char* cancelledBeforeUpload =
    "Cancelled before upload. The batch can be reviewed and resumed.";
constexpr const char* cancelUnsaved =
    "The upload stopped, but its final state could not be saved. Review it before resuming.";

// States are compared as text, so these words must stay equal to the ones enqueueUpload assigns.
bool waiting(const UploadBatch& batch) {
    return batch.state == "Queued" || batch.state == "Paused";
}

} // namespace

void WorkspaceModel::cancelUploadRow(const Uuid& id) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->cancelUploadRow(id);
        return;
    }
    const TransferQueueID key{TransferQueueID::Direction::upload, id};
    if (auto running = activeUploads_.find(id); running != activeUploads_.end()) {
        // Copying the shared pointer keeps the token alive even if the entry in activeUploads_
        // goes away before cancel() is reached.
        const std::shared_ptr<CancellationToken> token = running->second;
        clearRetry(id);
        // The run's stop path reads the intent, so it is recorded first.
        uploadStops_.insert_or_assign(id, TransferQueueIntent::cancelled);
        transferQueue_->setIntent({key}, TransferQueueIntent::cancelled, std::nullopt,
                                  std::nullopt);
        token->cancel();
        return;
    }
    auto row = std::ranges::find(uploads_, id, &UploadBatch::id);
    // Unknown ids, rows already being saved and rows that are no longer waiting are ignored
    // without a message.
    if (savingQueueRows_.contains(id) || row == uploads_.end() || !waiting(*row))
        return;
    // Without its waiting connection the batch can no longer be launched by pump().
    waitingUploads_.erase(id);
    automaticQueueItems_.erase(key);
    clearRetry(id);
    // The intent write is requested before the row changes, and its completion is handed to the
    // task below, which waits for it before touching the stored batch.
    Completion<TransferQueueCoordinator::WriteResult> written = transferQueue_->setIntent(
        {key}, TransferQueueIntent::cancelled, std::nullopt, std::nullopt);
    savingQueueRows_.insert(id);
    std::vector<UploadBatch> uploads = uploads_;
    // The row's offset in uploads_ picks the same element of the copy: the third row gives index
    // 2. This has to happen before setUploads replaces the list.
    UploadBatch& cancelled = uploads[std::size_t(row - uploads_.begin())];
    cancelled.state = "Cancelled";
    cancelled.details = cancelledBeforeUpload;
    setUploads(std::move(uploads));
    notifySharedActivity();
    startTask<bool>(this, [this, id, written]() -> QCoro::Task<bool> {
        co_await saveUploadCancel(id, written);
        co_return true;
    });
}

// Works in a fixed order: the queue entry's write, then the stored batch, then a refresh of the
// entry. A failure at any step skips the remaining ones and ends in the shared handling below.
QCoro::Task<>
WorkspaceModel::saveUploadCancel(Uuid id,
                                 Completion<TransferQueueCoordinator::WriteResult> written) {
    const TransferQueueID key{TransferQueueID::Direction::upload, id};
    std::exception_ptr failure;
    try {
        const TransferQueueCoordinator::WriteResult result = co_await written;
        // A failed write can arrive as a result instead of an exception; rethrowing it sends both
        // through the same handler.
        if (!result.succeeded())
            std::rethrow_exception(result.error());
        // The store turns it into the cancelled text, as the entry is cancelled now.
        auto mark = onWorker(this, *storeCalls_, [store = store_, id] {
            return markUploadStopped(*store, id, "Cancelled", cancelledBeforeUpload);
        });
        UploadBatch stored = co_await mark;
        updateUpload(std::move(stored), nullptr);
        co_await transferQueue_->refresh(key);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        setQueuePaused(true);
        // Searched again by id, because the list may have changed during the waits. If the row has
        // gone, only the error is shown.
        auto row = std::ranges::find(uploads_, id, &UploadBatch::id);
        if (row != uploads_.end()) {
            std::vector<UploadBatch> uploads = uploads_;
            UploadBatch& review = uploads[std::size_t(row - uploads_.begin())];
            review.state = "Needs Review";
            review.details = cancelUnsaved;
            setUploads(std::move(uploads));
        }
        setError(failureText(failure));
    }
    // Reached after success and failure; a row left in this set could not be cancelled again.
    savingQueueRows_.erase(id);
    notifySharedActivity();
    emit changed();
    pump();
}

void WorkspaceModel::cancelQueuedUploads() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->cancelQueuedUploads();
        return;
    }
    std::vector<WorkspaceModel*> family{this};
    for (const auto& [windowID, child] : childWindows_)
        family.push_back(child.get());
    for (WorkspaceModel* workspace : family)
        if (const auto preparation = workspace->uploadPreparation()) {
            // The flag is set before the token, so that code woken by the cancellation already
            // sees the user as its cause. runUploadPreparation relies on that to stay silent.
            preparation->cancelledByUser = true;
            preparation->token->cancel();
        }
    // The ids are collected first, because cancelUploadRow replaces uploads_, which would
    // invalidate a loop over it.
    std::vector<Uuid> stopping;
    for (const UploadBatch& batch : uploads_)
        if (waiting(batch))
            stopping.push_back(batch.id);
    for (const Uuid& id : stopping)
        cancelUploadRow(id);
    emit changed();
}

bool WorkspaceModel::canCancelQueuedUploads() const {
    TERVALANE_ASSERT_MAIN_THREAD();
    const WorkspaceModel& owner = root();
    // A preparation the user has already cancelled no longer counts, even while it is still
    // winding down.
    const auto preparing = [](const WorkspaceModel& workspace) {
        const auto preparation = workspace.uploadPreparation();
        return preparation && !preparation->cancelledByUser;
    };
    if (preparing(owner) || std::ranges::any_of(owner.childWindows_, [&](const auto& child) {
            return preparing(*child.second);
        }))
        return true;
    return std::ranges::any_of(owner.uploads_, [&](const UploadBatch& batch) {
        // Rows whose cancellation is being saved are left out, so a list with nothing but such
        // rows gives false.
        return waiting(batch) && !owner.savingQueueRows_.contains(batch.id) &&
               !owner.activeUploads_.contains(batch.id);
    });
}

} // namespace tervalane
