/*
 * Takes planned download records into the transfer queue and appends a row for each to the job
 * list. A workspace with a transferOwner_ hands the whole call to it. The order matters: records
 * are admitted in groups, then a cancelled preparation or skipped records are settled in the
 * store, and only then are the rows built from the outcome. A failed admission pauses the queue
 * and marks its own group failed, and the remaining groups are still tried.
 */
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
        // A record that has already ended is left alone, so a completed download never turns into
        // a cancelled one.
        if (saved->state == Record::completed || saved->state == Record::cancelled)
            return;
        saved->state = Record::cancelled;
        // Only the state and the detail change; the other fields stay as the store has them.
        saved->detail = planned.detail;
        store.saveTransfer(*saved);
    });
    return true;
}

} // namespace

QCoro::Task<> WorkspaceModel::didAdmit(TransferRecord record, Connection connection,
                                       std::shared_ptr<TransferPreparation> preparation) {
    // A batch of one, so a single record follows the same path as many.
    auto admission =
        didAdmit(std::vector{std::move(record)}, std::move(connection), std::move(preparation));
    co_await std::move(admission);
}

QCoro::Task<> WorkspaceModel::didAdmit(std::vector<TransferRecord> records, Connection connection,
                                       std::shared_ptr<TransferPreparation> preparation) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Forwarded before the count below, which is therefore raised once, by the owner.
    if (transferOwner_) {
        QPointer<WorkspaceModel> owner = transferOwner_;
        co_await owner->didAdmit(std::move(records), std::move(connection), std::move(preparation));
        co_return;
    }
    // Counted before the write, so a failed admission counts too.
    preparation->admittedCount += std::int64_t(records.size());
    const auto idOf = [](const TransferRecord& record) {
        return TransferQueueID{TransferQueueID::Direction::download, record.id};
    };

    // One flag per record, set when its group got through; it decides later which skipped records
    // need keepSkipped().
    std::vector<bool> admitted(records.size(), false);
    // Neighbours with the same answer share one admission, which keeps the records in order. If
    // the answers are yes, yes, no, yes, the groups are 0 to 1, 2, and 3: three admissions.
    for (std::size_t first = 0; first < records.size();) {
        // Evaluated anew for each group, because a pause or a cancel can arrive while the previous
        // one is awaited. A skipped record is not told apart here; keepSkipped() puts it back
        // afterwards.
        const auto wantsToRun = [&](const TransferRecord& record) {
            return !queuePaused_ && record.state != Record::failed && !preparation->cancelledByUser;
        };
        const bool running = wantsToRun(records[first]);
        std::size_t end = first + 1;
        while (end < records.size() && wantsToRun(records[end]) == running)
            ++end;
        std::vector<TransferQueueID> ids;
        for (std::size_t i = first; i < end; ++i)
            ids.push_back(idOf(records[i]));
        try {
            auto admission = transferQueue_->admit(std::move(ids), connection, preparation->binding,
                                                   running, false);
            co_await std::move(admission);
            std::fill(admitted.begin() + std::ptrdiff_t(first),
                      admitted.begin() + std::ptrdiff_t(end), true);
        } catch (...) {
            // Groups still to come are then admitted as not running.
            setQueuePaused(true);
            for (std::size_t i = first; i < end; ++i) {
                records[i].state = Record::failed;
                records[i].detail = notAdmitted;
            }
            setError(std::string(notAdmitted) + "\n\n" + failureText(std::current_exception()));
        }
        first = end;
    }

    // Read after the last admission, so a cancel that came during one of them still takes in the
    // whole batch.
    if (preparation->cancelledByUser) {
        std::vector<TransferQueueID> ids;
        for (const TransferRecord& record : records)
            ids.push_back(idOf(record));
        auto cancel = transferQueue_->setIntent(ids, TransferQueueIntent::cancelled, std::nullopt,
                                                std::nullopt);
        co_await cancel;
        // Each record is stopped on its own, so a failure with one does not keep the others from
        // being stopped.
        for (TransferRecord& record : records) {
            try {
                auto hop = onWorker(this, *storeCalls_, [store = store_, id = record.id] {
                    return stopSavedDownload(*store, id, false,
                                             "Cancelled before download. No transfer was started.");
                });
                // The row is built from what the store operation returned, not from the plan.
                record = co_await hop;
            } catch (...) {
                setQueuePaused(true);
                // The row shows the cancellation although the store could not take it, and the
                // paused queue keeps anything from starting on the old record.
                record.state = Record::cancelled;
                record.detail = cancellationUnsaved;
                setError(std::string(cancellationUnsaved) + "\n\n" +
                         failureText(std::current_exception()));
            }
        }
    } else {
        // A record whose group failed is marked failed by now and needs no putting back.
        for (std::size_t i = 0; i < records.size(); ++i)
            if (admitted[i] && records[i].state == Record::cancelled)
                co_await keepSkipped(records[i]);
    }

    std::vector<DownloadJob> added;
    for (TransferRecord& record : records) {
        DownloadJob job;
        job.state = DownloadJob::State::queued;
        if (record.state == Record::cancelled) {
            job.state = DownloadJob::State::cancelled;
        } else if (record.state == Record::failed) {
            job.state = DownloadJob::State::failed;
        } else {
            const TransferQueueID id = idOf(record);
            // Looked up after all the waiting above. The row stays queued only if its entry wants
            // to run, the queue is not paused and no write is pending; a batch admitted while the
            // queue was paused thus shows as paused.
            auto entry = transferQueue_->entries().find(id);
            if (entry == transferQueue_->entries().end() ||
                entry->second.desired != TransferQueueIntent::running || queuePaused_ ||
                transferQueue_->hasPendingWrite(id))
                job.state = DownloadJob::State::paused;
            // Queued and paused rows carry the session; cancelled and failed ones hold none.
            job.connection = connection;
        }
        job.record = std::move(record);
        added.push_back(std::move(job));
    }
    editJobs([&](std::vector<DownloadJob>& jobs) {
        jobs.insert(jobs.end(), std::make_move_iterator(added.begin()),
                    std::make_move_iterator(added.end()));
    });
}

QCoro::Task<> WorkspaceModel::keepSkipped(TransferRecord planned) {
    // Taken first, because planned is moved into the worker's closure below.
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
    // Runs after a failure as well, so that the queue's entry follows the store in either case.
    co_await transferQueue_->refresh(id);
}

} // namespace tervalane
