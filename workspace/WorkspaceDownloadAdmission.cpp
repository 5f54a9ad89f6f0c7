#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "workspace/FailureText.h"
#include "workspace/SavedDownloadStop.h"
#include "workspace/WorkspaceModel.h"

namespace tervalane {

namespace {

using Record = TransferRecord::State;

constexpr const char* notAdmitted =
    "The download was saved, but could not be admitted to the queue. Review it before resuming.";
constexpr const char* cancellationUnsaved =
    "Cancelled before download. The cancellation could not be saved; the queue is paused.";

// Admission rewrote a skipped record as queued; it goes back to cancelled
// with the planner's detail, which also stops its entry.
bool saveSkipped(SiteStore& store, const TransferRecord& planned) {
    store.perform([&] {
        std::optional<TransferRecord> saved = store.savedTransfer(planned.id);
        if (!saved)
            throw StoreFailure(StoreFailure::Case::invalidRecord);
        if (saved->state == Record::completed || saved->state == Record::cancelled)
            return;
        saved->state = Record::cancelled;
        saved->detail = planned.detail;
        store.saveTransfer(*saved);
    });
    return true;
}

} // namespace

QCoro::Task<> WorkspaceModel::didAdmit(TransferRecord record, Connection connection,
                                       std::shared_ptr<TransferPreparation> preparation) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        QPointer<WorkspaceModel> owner = transferOwner_;
        co_await owner->didAdmit(std::move(record), std::move(connection), std::move(preparation));
        co_return;
    }
    // Counted before the write, so a failed admission counts too.
    ++preparation->admittedCount;
    const TransferQueueID id{TransferQueueID::Direction::download, record.id};
    const bool wantsToRun =
        !queuePaused_ && record.state != Record::failed && !preparation->cancelledByUser;

    bool admitted = false;
    try {
        auto admission =
            transferQueue_->admit(id, connection, preparation->binding, wantsToRun, false);
        co_await std::move(admission);
        admitted = true;
    } catch (...) {
        setQueuePaused(true);
        record.state = Record::failed;
        record.detail = notAdmitted;
        setError(std::string(notAdmitted) + "\n\n" + failureText(std::current_exception()));
    }

    if (preparation->cancelledByUser) {
        auto cancel = transferQueue_->setIntent({id}, TransferQueueIntent::cancelled, std::nullopt,
                                                std::nullopt);
        co_await cancel;
        try {
            auto hop = onWorker(this, *storeCalls_, [store = store_, id = record.id] {
                return stopSavedDownload(*store, id, false,
                                         "Cancelled before download. No transfer was started.");
            });
            record = co_await hop;
        } catch (...) {
            setQueuePaused(true);
            record.state = Record::cancelled;
            record.detail = cancellationUnsaved;
            setError(std::string(cancellationUnsaved) + "\n\n" +
                     failureText(std::current_exception()));
        }
    } else if (admitted && record.state == Record::cancelled) {
        co_await keepSkipped(record);
    }

    DownloadJob job;
    job.state = DownloadJob::State::queued;
    if (record.state == Record::cancelled) {
        job.state = DownloadJob::State::cancelled;
    } else if (record.state == Record::failed) {
        job.state = DownloadJob::State::failed;
    } else {
        auto entry = transferQueue_->entries().find(id);
        if (entry == transferQueue_->entries().end() ||
            entry->second.desired != TransferQueueIntent::running || queuePaused_ ||
            transferQueue_->hasPendingWrite(id))
            job.state = DownloadJob::State::paused;
        job.connection = std::move(connection);
    }
    job.record = std::move(record);
    editJobs([&](std::vector<DownloadJob>& jobs) { jobs.push_back(std::move(job)); });
}

QCoro::Task<> WorkspaceModel::keepSkipped(TransferRecord planned) {
    const TransferQueueID id{TransferQueueID::Direction::download, planned.id};
    try {
        auto hop = onWorker(this, *storeCalls_, [store = store_, planned = std::move(planned)] {
            return saveSkipped(*store, planned);
        });
        co_await hop;
    } catch (...) {
        // Left queued in the store, it would run after a restart: the queue
        // stops for review as after any unsaved queue change.
        queueWriteFailed(std::current_exception());
    }
    co_await transferQueue_->refresh(id);
}

} // namespace tervalane
