/*
 * Takes one queued upload batch from its start to its settled end. eligibleUpload decides whether
 * a batch may start, launchUpload moves it from the waiting map to the active one and reserves its
 * destination folder, and runUpload sends it on a worker and settles the result. The maps belong
 * to the root workspace, so windows share one set of reservations. A run that throws is stored as
 * stopped, then either queued again for a retry or reported. Whatever the outcome, the end of
 * runUpload gives up the reservation and calls pump().
 */
#include "platform/ApplicationSupportFolder.h"
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "transfer/core/DropInbox.h"
#include "transfer/core/TransferAdmission.h"
#include "transport/TervalaneError.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

// Starting a queued upload batch and settling how its run ended.

namespace tervalane {

namespace {

std::optional<RemotePath> absoluteFolder(const std::string& directory) {
    try {
        return RemotePath::absolute(directory);
    } catch (...) {
        return std::nullopt;
    }
}

// The staged copies of a drop, once every one of them is on the server. Only
// the inbox's own folder of that UUID is removed, never a path the batch
// names; a folder already gone counts as removed.
bool removeStagedCopies(const Uuid& drop) {
    if (DropInbox::removeDropFolder(drop))
        return true;
    const std::string location =
        platform::applicationSupportFolder() + "/Tervalane/Drops/" + drop.text();
    // lstat does not follow a symbolic link, so a link left at this path still counts as present.
    struct stat status {};
    return ::lstat(location.c_str(), &status) != 0;
}

} // namespace

bool WorkspaceModel::eligibleUpload(const UploadBatch& batch) const {
    TERVALANE_ASSERT_MAIN_THREAD();
    const WorkspaceModel& owner = root();
    // The state "Queued" alone is not enough: a batch with a retry still pending, or whose queue
    // row is still being saved, is held back.
    if (batch.state != "Queued" || owner.retryTasks_.contains(batch.id) ||
        owner.savingQueueRows_.contains(batch.id))
        return false;
    const TransferQueueID key{TransferQueueID::Direction::upload, batch.id};
    if (owner.transferQueue_->hasPendingWrite(key))
        return false;
    auto entry = owner.transferQueue_->entries().find(key);
    if (entry == owner.transferQueue_->entries().end() ||
        entry->second.desired != TransferQueueIntent::running)
        return false;
    if (!owner.waitingUploads_.contains(batch.id) || !batch.plan ||
        !hasServerSlot(batch.plan->endpoint.host))
        return false;
    // A folder that cannot be read as an absolute remote path makes the batch ineligible, because
    // it could not be compared with the destinations that running uploads have reserved.
    const std::optional<RemotePath> folder = absoluteFolder(batch.directory);
    if (!folder)
        return false;
    const TransferAdmission::Destination destination(batch.plan->endpoint.host, *folder);
    return std::ranges::none_of(owner.uploadDestinations_, [&](const auto& reserved) {
        return TransferAdmission::collide(reserved.second, destination);
    });
}

void WorkspaceModel::launchUpload(UploadBatch batch, Connection connection) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->launchUpload(std::move(batch), std::move(connection));
        return;
    }
    // eligibleUpload requires an entry in this map, so removing it keeps the batch from being
    // launched a second time.
    waitingUploads_.erase(batch.id);
    std::shared_ptr<CancellationToken> token = transferCancellation();
    activeUploads_.insert_or_assign(batch.id, token);
    log(ConnectionEvent::Action::uploadStarted, connection);
    // Reserved before the task starts, so that the next eligibility check already sees this folder
    // as taken. runUpload removes the entry when it ends.
    if (const std::optional<RemotePath> folder = absoluteFolder(batch.directory))
        uploadDestinations_.insert_or_assign(
            batch.id, TransferAdmission::Destination(connection.host(), *folder));
    // The row shows "Uploading" at once. With no token passed, updateUpload starts no sampler;
    // that happens when the run reports a file with its size. The copy leaves the batch itself to
    // be moved into the task.
    UploadBatch running = batch;
    running.state = "Uploading";
    updateUpload(std::move(running), nullptr);
    notifySharedActivity();
    startTask<bool>(this,
                    [this, batch = std::move(batch), connection = std::move(connection),
                     token]() -> QCoro::Task<bool> {
                        co_await runUpload(batch, connection, token);
                        co_return true;
                    });
}

QCoro::Task<> WorkspaceModel::runUpload(UploadBatch batch, Connection connection,
                                        std::shared_ptr<CancellationToken> token) {
    const Uuid id = batch.id;
    const TransferQueueID key{TransferQueueID::Direction::upload, id};
    // A coroutine may not co_await inside a catch handler, so the exception is kept here and dealt
    // with after the try block.
    std::exception_ptr failure;
    try {
        auto starting = queueConnectionBeforeStarting(key, connection, token);
        const Connection use = co_await std::move(starting);
        QPointer<WorkspaceModel> self(this);
        auto run = onWorker(this, *transferPool_, [batch, use, store = store_, token, self] {
            // Each change reaches the row in a later main-thread turn, ahead
            // of the run's own end.
            batch.resume(use, *store, *token, [self, token](const UploadBatch& changed) {
                // The workspace can be deleted between the post and the turn that runs it, so the
                // pointer is tested inside the posted function.
                postTo(QCoreApplication::instance(), [self, token, changed] {
                    if (self)
                        self->updateUpload(changed, token);
                });
            });
            return true;
        });
        co_await run;
        // The staged copies go only after resume has returned without throwing; until then a retry
        // may still need them. A folder that cannot be removed raises an error and sends the batch
        // down the failure path below.
        if (const std::optional<Uuid> drop =
                batch.plan ? batch.plan->grant.dropFolder : std::nullopt) {
            auto remove = onWorker(this, *QThreadPool::globalInstance(),
                                   [drop = *drop] { return removeStagedCopies(drop); });
            if (!co_await remove)
                throw TervalaneError::localIO(ENOTEMPTY);
        }
        clearRetry(id);
        log(ConnectionEvent::Action::completed, connection);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        // An empty result means the final state could not be stored, and then no retry is
        // scheduled. A paused or cancelled run gets none either, since a retry needs "Needs
        // Review" and a live token.
        std::optional<UploadBatch> stopped = co_await finishStoppedUpload(id, token, failure);
        std::optional<std::int64_t> delay;
        if (stopped && stopped->state == "Needs Review" && !token->isCancelled())
            delay = scheduleRetry(id, connection, failure);
        // A batch without a plan could never pass eligibleUpload again, so the retry just
        // scheduled is withdrawn and the failure is treated as final.
        if (delay && !stopped->plan) {
            clearRetry(id);
            delay.reset();
        }
        if (!delay) {
            clearRetry(id);
            using Action = ConnectionEvent::Action;
            if (stopped && stopped->state == "Completed")
                log(Action::completed, connection);
            else if (stopped && stopped->state == "Paused")
                log(Action::paused, connection, failure);
            else
                log(token->isCancelled() ? Action::cancelled : Action::failed, connection, failure);
            if (!token->isCancelled())
                setError(failureText(failure));
        } else {
            // With a delay of 30 the row reads "Retry in 30 seconds. " followed by the failure
            // text.
            UploadBatch retry = *stopped;
            retry.details =
                "Retry in " + std::to_string(*delay) + " seconds. " + failureText(failure);
            // The binding of the existing queue entry is handed on to the new one; it stays empty
            // if the entry is gone.
            auto mirrored = transferQueue_->entries().find(key);
            std::optional<QueueResumeBinding> binding;
            if (mirrored != transferQueue_->entries().end())
                binding = mirrored->second.binding;
            std::exception_ptr refused;
            try {
                co_await enqueueUpload(std::move(retry), connection, std::move(binding), false);
            } catch (...) {
                refused = std::current_exception();
            }
            if (refused) {
                clearRetry(id);
                setError(failureText(refused));
            }
            if (token->isCancelled()) {
                // Cancelled while it was being queued again: it ends here.
                stopped = co_await finishStoppedUpload(
                    id, token,
                    std::make_exception_ptr(TervalaneError(TervalaneError::Case::cancelled)));
                clearRetry(id);
                waitingUploads_.erase(id);
            }
        }
        // launchUpload took the batch out of the waiting map. Paused along with the whole queue,
        // it is put back with its connection, without which eligibleUpload would refuse it later.
        if (stopped && stopped->state == "Paused" && queuePaused_ && !shuttingDown_)
            waitingUploads_.insert_or_assign(id, connection);
    }

    // The batch stays active, and its folder reserved, until pending queue writes are done and the
    // entry is refreshed. Until then canRecover refuses it and no colliding upload can start.
    // pump() comes last, when the reservation has been released.
    co_await transferQueue_->waitForWrites();
    co_await transferQueue_->refresh(key);
    activeUploads_.erase(id);
    uploadDestinations_.erase(id);
    uploadStops_.erase(id);
    notifySharedActivity();
    auto row = std::ranges::find(uploads_, id, &UploadBatch::id);
    if (row != uploads_.end() && row->state == "Completed") {
        automaticQueueItems_.erase(key);
        trimTransferHistory();
    }
    if (batch.plan)
        for (WorkspaceModel* workspace : familyWithOpenWindows())
            if (workspace->connection_ && batch.plan->endpoint.matches(*workspace->connection_)) {
                workspace->refresh(Pane::local);
                workspace->refresh(Pane::remote);
            }
    pump();
}

} // namespace tervalane
