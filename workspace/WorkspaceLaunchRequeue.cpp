/*
 * Puts transfers that were meant to be running back in the queue, one at a time in their saved
 * order, under one launch generation. For each such entry a coroutine rebuilds a connection on a
 * store worker, checks the local folder, has the transfer queue admit the entry and then marks its
 * open row as queued; a failure on the way pauses the entry with a message instead. The queue may
 * change during a wait, so the generation, the wanted intent and pending writes are looked at
 * again afterwards. Row lists are copied, edited and handed to their setters, not changed in
 * place.
 */
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/QueueLaunchCredential.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/TransferQueueFailure.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

using Direction = TransferQueueID::Direction;

[[noreturn]] void queueChanged() {
    throw TransferQueueFailure(TransferQueueFailure::Case::changed);
}

// The local folder a queued transfer writes to or reads from.
FolderGrant queueFolder(SiteStore& store, const TransferQueueID& id) {
    if (id.direction == Direction::download) {
        const std::optional<TransferRecord> saved = store.savedTransfer(id.id);
        if (!saved)
            queueChanged();
        return saved->destination;
    }
    // An upload is stored as one JSON batch. Text that does not parse throws too, so a malformed
    // record pauses the entry just as a missing one does.
    const std::optional<Bytes> payload = store.record(recordKind::upload, id.id.text());
    if (!payload)
        queueChanged();
    const auto batch = nlohmann::ordered_json::parse(*payload).get<UploadBatch>();
    if (!batch.plan)
        queueChanged();
    return batch.plan->grant;
}

// The first row of the transfer that has not ended (neither completed nor
// cancelled); the requeue changes only that one.
std::vector<DownloadJob>::iterator openRow(std::vector<DownloadJob>& jobs, const Uuid& id) {
    // With rows of one id in the states completed, failed and queued, this finds the failed one.
    // The end iterator means that no open row is left, and callers then leave the list alone.
    return std::ranges::find_if(jobs, [&](const DownloadJob& job) {
        return job.id() == id && job.state != DownloadJob::State::cancelled &&
               job.state != DownloadJob::State::completed;
    });
}

// A batch holds its state as text, so these words must match the stored spelling exactly. "Queued"
// and "Needs Review", which are set below, both count as open.
std::vector<UploadBatch>::iterator openRow(std::vector<UploadBatch>& uploads, const Uuid& id) {
    return std::ranges::find_if(uploads, [&](const UploadBatch& batch) {
        return batch.id == id && batch.state != "Completed" && batch.state != "Cancelled";
    });
}

} // namespace

// Pausing the queue or starting a newer generation ends a pass at its next check; entries not
// reached yet keep their saved intent.
bool WorkspaceModel::requeueCurrent(const Uuid& generation) const {
    return launchQueueGeneration_ == generation && !queuePaused_;
}

QCoro::Task<> WorkspaceModel::restoreRunningTransfers(Uuid generation) {
    TERVALANE_ASSERT_MAIN_THREAD();
    restoringLaunchQueue_ = true;
    emit changed();

    // These are copies, because the queue's own entries can change during the waits below and an
    // iterator into them might not survive that.
    std::vector<TransferQueueEntry> left;
    for (const auto& [key, entry] : transferQueue_->entries())
        if (entry.desired == TransferQueueIntent::running && !entry.completedAt)
            left.push_back(entry);
    // The sort is stable, so entries with the same order stay in the sequence in which entries()
    // gave them.
    std::ranges::stable_sort(left, {}, &TransferQueueEntry::order);

    // Looks the entry up afresh, since the copy in the list above may be outdated by the time its
    // turn comes.
    auto wantsRunning = [this](const TransferQueueID& id) {
        auto found = transferQueue_->entries().find(id);
        return found != transferQueue_->entries().end() &&
               found->second.desired == TransferQueueIntent::running;
    };

    for (const TransferQueueEntry& leftEntry : left) {
        const TransferQueueID id = leftEntry.key;
        // A stale pass stops altogether, while an entry whose intent has changed is just skipped.
        if (!requeueCurrent(generation))
            break;
        if (!wantsRunning(id))
            continue;

        // The failure is kept for later because C++ allows no co_await inside a catch handler, and
        // pausing the entry has to wait for a write.
        std::exception_ptr failure;
        std::optional<Connection> connection;
        std::optional<TransferQueueEntry> admitted;
        try {
            auto rebuild = onWorker(this, *storeCalls_, [store = store_, id] {
                return store->restoredQueueConnection(id, QueueLaunchCredential::read);
            });
            connection = co_await rebuild;
            co_await validateQueueFolder(id);
        } catch (...) {
            failure = std::current_exception();
            connection.reset();
        }
        if (!failure) {
            if (!requeueCurrent(generation))
                break;
            if (!wantsRunning(id) || transferQueue_->hasPendingWrite(id))
                continue;
            // Read from the live entry, not from the copy, so it is the binding as it stands after
            // the wait. at() finds the key because wantsRunning() has just done so.
            const std::optional<QueueResumeBinding> binding =
                transferQueue_->entries().at(id).binding;
            try {
                auto admission = transferQueue_->admit(id, *connection, binding, true, false);
                admitted = co_await std::move(admission);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure) {
            // False means the pass is no longer current and the loop must stop. True means this
            // entry is settled, so the next one gets its turn.
            if (!co_await pauseForReview(generation, id, failure))
                break;
            continue;
        }
        if (!requeueCurrent(generation))
            break;
        // The admission's answer and the live entry are both asked, as the intent can change while
        // the admission is awaited. The optional is filled here, since a failed admission has
        // already left through the branch above.
        if (admitted->desired != TransferQueueIntent::running || !wantsRunning(id) ||
            transferQueue_->hasPendingWrite(id))
            continue;

        automaticQueueItems_.insert(id);
        if (id.direction == Direction::download) {
            std::vector<DownloadJob> jobs = jobs_;
            auto row = openRow(jobs, id.id);
            if (row != jobs.end()) {
                row->connection = *connection;
                row->state = DownloadJob::State::queued;
                setJobs(std::move(jobs));
            }
        } else {
            std::vector<UploadBatch> uploads = uploads_;
            auto row = openRow(uploads, id.id);
            if (row != uploads.end()) {
                // A download row carries its connection itself, but an upload's is kept in this
                // map beside the rows. A connection left there under the same id is replaced.
                waitingUploads_.insert_or_assign(id.id, *connection);
                row->state = "Queued";
                setUploads(std::move(uploads));
            }
        }
    }

    restoringLaunchQueue_ = false;
    emit changed();
}

// Stores the paused intent together with the failure's text, then puts the same text on the open
// row. The result is false only if the pass is no longer current; an entry that is gone or no
// longer wanted running is left as it is and gives true.
QCoro::Task<bool> WorkspaceModel::pauseForReview(Uuid generation, TransferQueueID id,
                                                 std::exception_ptr error) {
    if (!requeueCurrent(generation))
        co_return false;
    auto found = transferQueue_->entries().find(id);
    if (found == transferQueue_->entries().end() ||
        found->second.desired != TransferQueueIntent::running)
        co_return true;
    const std::string message = failureText(error);
    // Its result is not looked at: a failed write reaches onFailure, and the
    // row asks for review either way.
    auto write =
        transferQueue_->setIntent({id}, TransferQueueIntent::paused, std::nullopt, message);
    co_await write;
    if (id.direction == Direction::download) {
        std::vector<DownloadJob> jobs = jobs_;
        auto row = openRow(jobs, id.id);
        if (row != jobs.end()) {
            row->state = DownloadJob::State::failed;
            row->record.detail = message;
            row->connection.reset();
            setJobs(std::move(jobs));
        }
    } else {
        std::vector<UploadBatch> uploads = uploads_;
        auto row = openRow(uploads, id.id);
        if (row != uploads.end()) {
            row->state = "Needs Review";
            row->details = message;
            setUploads(std::move(uploads));
        }
    }
    co_return true;
}

// Returns normally if the folder could be opened and throws otherwise. The folder is looked up
// through the root's store calls, and the opening itself runs on the global thread pool.
QCoro::Task<> WorkspaceModel::validateQueueFolder(TransferQueueID id) {
    TERVALANE_ASSERT_MAIN_THREAD();
    auto find = onWorker(this, *root().storeCalls_,
                         [store = store_, id] { return queueFolder(*store, id); });
    const FolderGrant grant = co_await find;
    // Opening the folder proves it; Linux starts no access that would need ending.
    auto check = onWorker(this, *QThreadPool::globalInstance(), [grant] {
        // Whatever went wrong while opening, the entry is reported as needing access.
        try {
            grant.activate();
        } catch (...) {
            throw TransferQueueFailure(TransferQueueFailure::Case::accessRequired);
        }
        return true;
    });
    co_await check;
}

} // namespace tervalane
