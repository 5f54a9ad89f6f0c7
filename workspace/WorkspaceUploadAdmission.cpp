/*
 * Takes a prepared upload batch into the root's queue, or cancels it before it starts. Admission
 * writes the queue entry, stores the waiting connection, shows the row and pumps the queue. If the
 * user cancelled before or during admission, the entry is marked cancelled first, then the stored
 * batch, and last the staged copies of a drop are removed. When a save fails, the queue is paused
 * and the row stays visible with an explanation.
 */
#include "platform/ApplicationSupportFolder.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "transfer/core/DropInbox.h"
#include "transport/TervalaneError.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <sys/stat.h>

// A prepared batch into the queue, or cancelled before it starts.

namespace tervalane {

namespace {

constexpr const char* notAdmitted =
    "The upload was saved, but could not be admitted to the queue. Review it before resuming.";
constexpr const char* cancellationUnsaved =
    "Cancelled before upload. The cancellation could not be saved; the queue is paused.";
constexpr const char* copyKept =
    "The upload was cancelled, but its temporary copy could not be removed.";

std::string dropLocation(const Uuid& drop) {
    return platform::applicationSupportFolder() + "/Tervalane/Drops/" + drop.text();
}

// The presenting window may have closed during the waits, in which case the message appears on the
// fallback workspace.
void tell(const QPointer<WorkspaceModel>& presenter, WorkspaceModel& fallback,
          const std::string& text, const std::exception_ptr& failure) {
    WorkspaceModel& shown = presenter ? *presenter : fallback;
    shown.setError(text + "\n\n" + failureText(failure));
}

} // namespace

// Does its work on the root and throws if the entry cannot be admitted. A normal return does not
// promise a waiting row, since the entry may have been cancelled in the meantime.
QCoro::Task<> WorkspaceModel::enqueueUpload(UploadBatch batch, Connection connection,
                                            std::optional<QueueResumeBinding> binding,
                                            bool explicitly) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        QPointer<WorkspaceModel> owner = transferOwner_;
        co_await owner->enqueueUpload(std::move(batch), std::move(connection), std::move(binding),
                                      explicitly);
        co_return;
    }
    if (shuttingDown_)
        throw TervalaneError(TervalaneError::Case::cancelled);
    const TransferQueueID key{TransferQueueID::Direction::upload, batch.id};
    // The coordinator throws the write's failure, and changed for no entry.
    co_await transferQueue_->admit(key, connection, std::move(binding), !queuePaused_, explicitly);
    // The intent can change while admission is being written, so the entry is read only after this
    // wait.
    co_await transferQueue_->settle(key);

    // A cancelled entry, or one with a write still pending, gets no waiting connection here, so
    // this call does not offer the batch to pump().
    auto entry = transferQueue_->entries().find(key);
    const bool known = entry != transferQueue_->entries().end();
    if ((known && entry->second.desired == TransferQueueIntent::cancelled) ||
        transferQueue_->hasPendingWrite(key))
        co_return;
    // A missing entry or a queue paused during the wait gives "Paused". The exact words matter:
    // cancelUploadRow acts on a waiting row only if its state is one of these two.
    batch.state = known && entry->second.desired == TransferQueueIntent::running && !queuePaused_
                      ? "Queued"
                      : "Paused";
    // Stored before the pump, because pump() launches an upload only if it finds both the row and
    // its waiting connection.
    waitingUploads_.insert_or_assign(batch.id, std::move(connection));
    updateUpload(std::move(batch), nullptr);
    pump();
}

// The presenter is only used to show messages; queue and rows belong to the root. The batch is
// copied into enqueueUpload, since the cancellation further down may still need it.
QCoro::Task<> WorkspaceModel::admitPreparedUpload(UploadBatch batch, Connection connection,
                                                  std::shared_ptr<TransferPreparation> preparation,
                                                  QPointer<WorkspaceModel> presenter,
                                                  std::string reason) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        QPointer<WorkspaceModel> owner = transferOwner_;
        co_await owner->admitPreparedUpload(std::move(batch), std::move(connection),
                                            std::move(preparation), std::move(presenter),
                                            std::move(reason));
        co_return;
    }
    const TransferQueueID key{TransferQueueID::Direction::upload, batch.id};
    // The flag is read again after each outcome below, because the user can cancel while admission
    // is waiting.
    if (!preparation->cancelledByUser) {
        try {
            co_await enqueueUpload(batch, connection, preparation->binding, false);
            if (!preparation->cancelledByUser)
                co_return;
            // Admission succeeded, but the user cancelled meanwhile: the waiting connection is
            // dropped and the cancellation below takes over.
            waitingUploads_.erase(batch.id);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            // Pausing keeps further queued work from starting while the entry's stored state is in
            // doubt. The row is shown with the reason, and the method ends here unless the user
            // cancelled too.
            setQueuePaused(true);
            UploadBatch review = batch;
            review.state = "Needs Review";
            review.details = notAdmitted;
            updateUpload(std::move(review), nullptr);
            tell(presenter, *this, notAdmitted, failure);
            if (!preparation->cancelledByUser)
                co_return;
        }
    }

    // The user stopped the preparation: the entry first, then the batch.
    auto cancelEntry = transferQueue_->setIntent({key}, TransferQueueIntent::cancelled,
                                                 std::nullopt, std::nullopt);
    co_await cancelEntry;
    try {
        auto cancel = onWorker(this, *storeCalls_, [store = store_, batch, reason] {
            return batch.cancelBeforeStarting(*store, reason);
        });
        UploadBatch cancelled = co_await cancel;
        // The stored batch keeps no plan once cancelled; the prepared one names the folder.
        const std::optional<Uuid> drop = batch.plan ? batch.plan->grant.dropFolder : std::nullopt;
        updateUpload(std::move(cancelled), nullptr);
        // The staged copies of a drop go with the batch that would have sent
        // them; only a real folder inside the drop inbox is removed.
        if (drop) {
            auto remove = worker().run(this, [drop = *drop] {
                if (DropInbox::removeDropFolder(drop))
                    return true;
                // A refused removal may simply mean that the folder is already gone, so a failing
                // lstat counts as success. lstat does not follow links, so a link left at that
                // path still counts as present.
                struct stat status {};
                return ::lstat(dropLocation(drop).c_str(), &status) != 0;
            });
            // Copies that stay behind only produce a message; the batch is already cancelled, so
            // the queue is not paused for them.
            if (!co_await remove)
                (presenter ? *presenter : *this).setError(copyKept);
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        setQueuePaused(true);
        // The row still shows as cancelled, but its text says that this was not saved, and the
        // pause stops the queue from moving on.
        UploadBatch unsaved = batch;
        unsaved.state = "Cancelled";
        unsaved.details = cancellationUnsaved;
        updateUpload(std::move(unsaved), nullptr);
        tell(presenter, *this, cancellationUnsaved, failure);
    }
}

} // namespace tervalane
