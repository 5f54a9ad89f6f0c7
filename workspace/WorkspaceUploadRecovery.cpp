/*
 * Resumes a stopped upload batch at the user's request, by one of two routes. canRecover checks
 * that the batch is stopped, idle and meant for the connected server, and recoverUpload then
 * chooses the route. A batch with a plan is queued again by readmitUpload. One without a plan is
 * handled by recoverSingleFile, which verifies and publishes the interrupted file itself, storing
 * a checkpoint before each visible step. That direct run is not listed in activeUploads_, so
 * uploadToken_ and legacyUploadID_ are what make it stoppable.
 */
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "transfer/core/UploadCheckpoints.h"
#include "transport/TervalaneError.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

// Taking up a stopped upload batch: a planned one goes back into the queue, an
// interrupted publication of one staged file is verified and finished here.

namespace tervalane {

namespace {

// Batches in other states, such as "Queued", "Uploading" or "Completed", are refused.
bool stopped(const UploadBatch& batch) {
    return batch.state == "Paused" || batch.state == "Needs Review" || batch.state == "Cancelled";
}

void saveCheckpoint(SiteStore& store, const UploadBatch& batch) {
    saveUploadCheckpoint(store, batch, {}, std::nullopt);
}

} // namespace

void WorkspaceModel::setUploadToRecover(std::optional<UploadBatch> batch) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(uploadToRecover_, std::move(batch));
}

bool WorkspaceModel::canRecover(const UploadBatch& batch) const {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!connection_)
        return false;
    // The plan's endpoint takes precedence over that of the recovery record. A batch with neither
    // cannot be matched to a server and is not recoverable.
    const TransferRecord::Endpoint* endpoint = batch.plan       ? &batch.plan->endpoint
                                               : batch.recovery ? &batch.recovery->endpoint
                                                                : nullptr;
    if (!endpoint)
        return false;
    const WorkspaceModel& owner = root();
    const TransferQueueID key{TransferQueueID::Direction::upload, batch.id};
    // An entry still being written, or an upload still active, could change under the recovery, so
    // both have to settle first.
    if (!owner.journalReady_ || owner.savingQueueRows_.contains(batch.id) ||
        owner.transferQueue_->hasPendingWrite(key) || owner.activeUploads_.contains(batch.id))
        return false;
    // Finishing a publication directly needs the whole family quiet.
    if (!batch.plan && !quiescent())
        return false;
    if (remoteBusy_ || !endpoint->matches(*connection_))
        return false;
    return stopped(batch);
}

void WorkspaceModel::recoverUpload(const UploadBatch& batch) {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceModel& owner = root();
    auto row = std::ranges::find(owner.uploads_, batch.id, &UploadBatch::id);
    if (row == owner.uploads_.end())
        return;
    // The caller's batch may be out of date, so the current row is looked up by id and checked
    // instead. It is copied because the task outlives this call, while setUploads can replace the
    // rows.
    const UploadBatch current = *row;
    if (!canRecover(current) || !connection_)
        return;
    const Connection connection = *connection_;
    const std::optional<QueueResumeBinding> binding = queueBinding(connection);
    if (current.plan) {
        auto entry =
            owner.transferQueue_->entries().find({TransferQueueID::Direction::upload, current.id});
        if (entry == owner.transferQueue_->entries().end())
            return;
        // The revision seen now travels with the request, so that readmitUpload can tell whether
        // the entry changed before the task ran.
        startTask<bool>(this,
                        [this, current, connection, binding,
                         revision = entry->second.revision]() -> QCoro::Task<bool> {
                            co_await readmitUpload(current, connection, binding, revision);
                            co_return true;
                        });
        return;
    }
    // These are set before the task starts, so a stop requested right away already finds the run:
    // stopActiveUploads reads the id from legacyUploadID_ and cancels uploadToken_.
    std::shared_ptr<CancellationToken> token = transferCancellation();
    setUploading(true);
    uploadToken_ = token;
    legacyUploadID_ = current.id;
    startTask<bool>(this, [this, current, connection, binding, token]() -> QCoro::Task<bool> {
        co_await recoverSingleFile(current, connection, binding, token);
        co_return true;
    });
}

QCoro::Task<> WorkspaceModel::readmitUpload(UploadBatch batch, Connection connection,
                                            std::optional<QueueResumeBinding> binding,
                                            Uuid revision) {
    QPointer<WorkspaceModel> owner(&root());
    const TransferQueueID key{TransferQueueID::Direction::upload, batch.id};
    auto entry = owner->transferQueue_->entries().find(key);
    // Another write changed the entry since the request: it is dropped.
    if (entry == owner->transferQueue_->entries().end() || entry->second.revision != revision ||
        owner->transferQueue_->hasPendingWrite(key))
        co_return;
    // A resume by hand replaces the automatic handling: the pending retry and the automatic mark
    // are dropped before the batch is queued afresh.
    owner->clearRetry(batch.id);
    owner->automaticQueueItems_.erase(key);
    try {
        co_await owner->enqueueUpload(std::move(batch), std::move(connection), std::move(binding),
                                      true);
    } catch (...) {
        setError(failureText(std::current_exception()));
    }
}

QCoro::Task<> WorkspaceModel::recoverSingleFile(UploadBatch batch, Connection connection,
                                                std::optional<QueueResumeBinding> binding,
                                                std::shared_ptr<CancellationToken> token) {
    QPointer<WorkspaceModel> owner(&root());
    const TransferQueueID key{TransferQueueID::Direction::upload, batch.id};
    // Without a recovery record there is nothing to publish, and only the cleanup at the end runs.
    if (batch.recovery) {
        const UploadRecovery recovery = *batch.recovery;
        const std::string target = recovery.remote.target();
        std::exception_ptr failure;
        try {
            token->resetUploadProgress();
            UploadBatch checking = batch;
            checking.state = "Uploading";
            // A fresh progress id makes updateUpload see a new phase and start a new sampler, for
            // which it also needs the active size set below.
            checking.progressID = Uuid::random();
            checking.activeName = target;
            checking.activeSize = recovery.size;
            checking.details = "Verifying the interrupted file " + target;
            const bool paused = queuePaused();
            auto admission = owner->transferQueue_->admit(key, connection, binding, !paused, true);
            const TransferQueueEntry admitted = co_await std::move(admission);
            auto mirrored = owner->transferQueue_->entries().find(key);
            // The queue may have been paused or the upload stopped while the admission was
            // awaited, so everything is tested again. A refusal is thrown as a cancellation and
            // settled by the failure path, before any file is published.
            if (admitted.desired != TransferQueueIntent::running || token->isCancelled() ||
                owner->queuePaused_ || mirrored == owner->transferQueue_->entries().end() ||
                mirrored->second.desired != TransferQueueIntent::running)
                throw TervalaneError(TervalaneError::Case::cancelled);

            // Stored before it is shown, so the row does not claim a state that the store lacks.
            // The worker gets its own copies of the store pointer and the batch.
            auto save = onWorker(this, *owner->storeCalls_, [store = store_, checking] {
                saveCheckpoint(*store, checking);
                return true;
            });
            co_await save;
            updateUpload(checking, token);

            // Stored right before the rename, so an interruption during it is
            // taken up as a publication already under way.
            UploadBatch publishing = checking;
            publishing.recovery->publishing = true;
            publishing.details = "Publishing the verified upload as " + target;
            auto finish = onWorker(this, *owner->transferPool_,
                                   [recovery, connection, token, store = store_, publishing] {
                                       // finish runs on the worker and is given the checkpoint as
                                       // a callback. The callback refers to the enclosing lambda's
                                       // copies, so it is valid only while that lambda runs.
                                       recovery.finish(connection, *token,
                                                       [&] { saveCheckpoint(*store, publishing); });
                                       return true;
                                   });
            co_await finish;

            // Without a progress id updateUpload drops the sampler. The published file is counted,
            // so 4 files become 5. With neither plan nor recovery record left, canRecover refuses
            // the batch from now on, and the same file cannot be finished or counted twice.
            UploadBatch finished = checking;
            finished.progressID.reset();
            finished.activeName.reset();
            finished.activeSize.reset();
            finished.progress.reset();
            finished.files += 1;
            finished.recovery.reset();
            // Only a batch that consisted of this one file is complete. Otherwise other items may
            // still be unsent, and the batch is left for the user to look through.
            if (recovery.singleFile) {
                finished.state = "Completed";
                finished.details = "Recovered and verified " + target;
            } else {
                finished.state = "Needs Review";
                finished.details =
                    "Recovered " + target + ". Review the remaining items in the original batch.";
            }
            auto last = onWorker(this, *owner->storeCalls_, [store = store_, finished] {
                saveCheckpoint(*store, finished);
                return true;
            });
            co_await last;
            updateUpload(finished, token);
            co_await owner->transferQueue_->refresh(key);
            owner->trimTransferHistory();
        } catch (...) {
            failure = std::current_exception();
        }
        // finishStoppedUpload turns the failure into "Paused", "Cancelled" or "Needs Review" and
        // stores it. An error is shown only if the run was not cancelled.
        if (failure) {
            co_await owner->finishStoppedUpload(batch.id, token, failure);
            co_await owner->transferQueue_->refresh(key);
            if (!token->isCancelled())
                setError(failureText(failure));
        }
    }
    // Success and failure both arrive here, so the workspace does not stay marked as uploading.
    // The stop intent is erased only now because finishStoppedUpload reads it; left behind, it
    // would label a later failure of the same batch.
    setUploading(false);
    uploadToken_.reset();
    legacyUploadID_.reset();
    if (owner)
        owner->uploadStops_.erase(batch.id);
    refresh(Pane::local);
    refresh(Pane::remote);
    pump();
}

} // namespace tervalane
