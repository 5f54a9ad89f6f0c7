/*
 * Carries one download from its launch to a settled end. launch() marks the row running, registers
 * a worker, and starts the speed samples and the runDownload() task. That task receives the file
 * on the transfer pool, saves how the run ended, may queue a retry, then updates the row and pumps
 * the queue. A pause or cancel reaches it through the worker's requestedEnd, which can change
 * during any wait and is therefore read again after the writes. The worker must stay in workers_
 * until the row has its final state.
 */
#include "bridge/tvl.h"
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/QueueLaunchCredential.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "transfer/core/DownloadReceive.h"
#include "transport/TervalaneError.h"
#include "workspace/DownloadStopTexts.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceDefaults.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <chrono>

namespace tervalane {

namespace {

using Record = TransferRecord::State;
using Row = DownloadJob::State;

constexpr const char* cancelledDetail = downloadStopText::cancelled;
constexpr const char* pausedDetail = downloadStopText::paused;
constexpr const char* finalUnsaved =
    "The transfer stopped, but its final state could not be saved. "
    "The queue is paused. Review the transfer before resuming.";
constexpr const char* stopUnsaved = downloadStopText::unsaved;

// A steady clock, so setting the system time does not distort the measured speed.
std::int64_t monotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Tells a taken destination from other failures; writeFinalState() records it as a name conflict.
bool destinationTaken(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TervalaneError& failure) {
        return failure.kind() == TervalaneError::Case::destinationExists;
    } catch (...) {
        return false;
    }
}

// A stop the user asked for gets its fixed text; only a failure is described by its error.
std::string stopDetail(Record end, const std::exception_ptr& error) {
    if (end == Record::cancelled)
        return cancelledDetail;
    if (end == Record::paused)
        return pausedDetail;
    return failureText(error);
}

// The stored record of the run, read and checked inside a store operation.
TransferRecord storedRecord(SiteStore& store, const Uuid& id) {
    std::optional<TransferRecord> saved = store.savedTransfer(id);
    if (!saved)
        throw StoreFailure(StoreFailure::Case::invalidRecord);
    return *saved;
}

// Reads the intent from the store, not from the queue's entries in memory; a missing entry counts
// as not cancelled.
bool entryCancelled(SiteStore& store, const Uuid& id) {
    const std::optional<TransferQueueEntry> entry =
        store.queueEntry({TransferQueueID::Direction::download, id});
    return entry && entry->desired == TransferQueueIntent::cancelled;
}

// The end of a stopped or failed run, saved in one store operation.
TransferRecord writeFinalState(SiteStore& store, const Uuid& id, Record end, bool taken,
                               const std::string& detail) {
    return store.perform([&] {
        TransferRecord saved = storedRecord(store, id);
        // Completion wins: the record comes back unchanged, and runDownload() then shows the row
        // as completed.
        if (saved.state == Record::completed)
            return saved;
        // A cancel saved in the queue entry overrides the end passed in. With end failed and the
        // entry cancelled, the record becomes cancelled and no conflict is noted, even if the
        // destination was taken.
        const bool cancelled = entryCancelled(store, id);
        const Record state = cancelled ? Record::cancelled : end;
        const bool conflict = state == Record::failed && taken;
        // The same conflict met again keeps the saved state and detail. For example, a failed
        // record with nameConflict set and commitPending unset that finds its destination taken
        // once more keeps its old text; with commitPending set it is rewritten.
        const bool waitsForReview = saved.state == Record::failed && conflict &&
                                    saved.nameConflict.value_or(false) &&
                                    !saved.commitPending.value_or(false);
        if (!waitsForReview) {
            // Must come before the state is overwritten, which would lose the fact that the run
            // stopped while committing. canRetryDownload() relies on the flag to let a conflicting
            // row through.
            if (saved.state == Record::committing)
                saved.commitPending = true;
            saved.state = state;
            saved.detail = cancelled ? cancelledDetail : detail;
        }
        // Written in both cases, so an end without a conflict clears an older one.
        saved.nameConflict = conflict;
        store.saveTransfer(saved);
        return saved;
    });
}

// A stop the user asked for while the run was being settled.
TransferRecord writeRequestedStop(SiteStore& store, const Uuid& id, Record requested) {
    return store.perform([&] {
        TransferRecord saved = storedRecord(store, id);
        if (saved.state == Record::completed)
            return saved;
        // A cancel in the entry beats a requested pause, for the state and for the text below.
        const bool cancelled = entryCancelled(store, id);
        if (saved.state == Record::committing)
            saved.commitPending = true;
        saved.state = cancelled ? Record::cancelled : requested;
        saved.detail = cancelled || requested == Record::cancelled ? cancelledDetail : pausedDetail;
        saved.nameConflict = false;
        store.saveTransfer(saved);
        return saved;
    });
}

// Anything but paused and cancelled becomes failed, so callers must deal with a completed record
// first.
Row rowStateOf(Record state) {
    return state == Record::paused      ? Row::paused
           : state == Record::cancelled ? Row::cancelled
                                        : Row::failed;
}

} // namespace

void WorkspaceModel::launch(std::size_t index, Connection connection) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // A copy, since jobs_ may be edited or reordered while the run lasts. The index must be valid
    // on entry.
    const DownloadJob row = jobs_[index];
    std::shared_ptr<CancellationToken> token = transferCancellation();
    keptSessions().lend(connection, *token);
    editStartedJobs([index](std::vector<DownloadJob>& jobs) { jobs[index].state = Row::running; });
    log(ConnectionEvent::Action::downloadStarted, connection);
    DownloadWorker worker{token, connection, std::nullopt, std::make_shared<QObject>()};
    // Taken before the worker is moved into the map; the object itself stays at the same address.
    QObject* progress = worker.progress.get();
    // Registered before the sample and the task are started, because both look the worker up by
    // id.
    workers_.insert_or_assign(row.id(), std::move(worker));
    scheduleSample(row.id(), token, progress, monotonicNanoseconds(), 0);
    startTask<bool>(this, [this, row, index, connection, token]() -> QCoro::Task<bool> {
        co_await runDownload(row, index, connection, token);
        co_return true;
    });
}

// Takes one sample and schedules the next with the new time and count. The chain ends by itself
// once the token, the worker or the row is gone.
void WorkspaceModel::scheduleSample(Uuid id, std::shared_ptr<CancellationToken> token,
                                    QObject* progress, std::int64_t lastNanoseconds,
                                    std::int64_t lastDownloaded) {
    // Tied to the worker's progress object, and holding the token weakly: a
    // pending sample keeps nothing of the run alive once the worker is gone.
    timers_->schedule(
        std::chrono::milliseconds(250), progress,
        [this, id, weak = std::weak_ptr(token), progress, lastNanoseconds, lastDownloaded] {
            std::shared_ptr<CancellationToken> token = weak.lock();
            auto found = std::ranges::find(jobs_, id, &DownloadJob::id);
            if (!token || !workers_.contains(id) || found == jobs_.end())
                return;
            const std::int64_t now = monotonicNanoseconds();
            const std::int64_t received = token->receivedBytes();
            const std::int64_t downloaded = token->downloadedBytes();
            // Divides by the time that really passed, as a timer can fire late: 1,000,000 more
            // bytes after 0.25 seconds give 4,000,000 bytes per second.
            const double elapsed = double(now - lastNanoseconds) / 1e9;
            std::int64_t rate = 0;
            if (elapsed > 0) {
                // A counter that went backwards gives a rate of 0, not a negative one.
                const double perSecond =
                    double(std::max<std::int64_t>(downloaded - lastDownloaded, 0)) / elapsed;
                // Capped at 2 to the power of 62, because converting a double beyond the integer's
                // range is undefined.
                rate = perSecond >= 0x1p62 ? std::int64_t(1) << 62 : std::int64_t(perSecond);
            }
            // The iterator points into jobs_, so the edit has to work on that same vector in
            // place.
            editStartedJobs([&](std::vector<DownloadJob>&) {
                found->received = received;
                found->bytesPerSecond = rate;
            });
            scheduleSample(id, token, progress, now, downloaded);
        });
}

// Chooses the session for the run. An item listed in automaticQueueItems_ has its folder validated
// and its connection rebuilt from the store; any other item uses the fallback it was launched
// with.
QCoro::Task<Connection>
WorkspaceModel::queueConnectionBeforeStarting(TransferQueueID id, Connection fallback,
                                              std::shared_ptr<CancellationToken> token) {
    Connection connection = fallback;
    if (automaticQueueItems_.contains(id)) {
        co_await validateQueueFolder(id);
        auto rebuild = onWorker(this, *storeCalls_, [store = store_, id] {
            return store->restoredQueueConnection(id, QueueLaunchCredential::read);
        });
        connection = co_await rebuild;
    }
    // The waits above leave time for a cancel, a pause or a changed entry, so the entry must still
    // want to run. The throw ends the run before anything is received.
    auto entry = transferQueue_->entries().find(id);
    if (token->isCancelled() || queuePaused_ || transferQueue_->hasPendingWrite(id) ||
        entry == transferQueue_->entries().end() ||
        entry->second.desired != TransferQueueIntent::running)
        throw TervalaneError(TervalaneError::Case::cancelled);
    co_return connection;
}

// The index is only a hint from the launch: it is used if the row is still there, otherwise the id
// is searched. The result is the end iterator when the row is gone.
std::vector<DownloadJob>::iterator WorkspaceModel::jobRow(const Uuid& id, std::size_t index) {
    if (index < jobs_.size() && jobs_[index].id() == id)
        return jobs_.begin() + std::ptrdiff_t(index);
    return std::ranges::find(jobs_, id, &DownloadJob::id);
}

QCoro::Task<> WorkspaceModel::runDownload(DownloadJob row, std::size_t index, Connection connection,
                                          std::shared_ptr<CancellationToken> token) {
    const Uuid id = row.id();
    const TransferQueueID key{TransferQueueID::Direction::download, id};
    // Looks the worker up on every call, so it gives the latest request; no worker means no
    // request.
    auto requestedEnd = [this, &id]() -> std::optional<Record> {
        auto worker = workers_.find(id);
        return worker == workers_.end() ? std::nullopt : worker->second.requestedEnd;
    };
    TransferRecord settled = row.record;
    Row finalState = Row::failed;
    std::exception_ptr error;
    std::exception_ptr logged;
    bool unsaved = false;
    // Nothing starts again before the user has reviewed an unsaved end.
    auto leaveUnsaved = [&] {
        unsaved = true;
        setQueuePaused(true);
        // Uses writeNow() instead of write(), so the flag does not wait behind queued writes while
        // the run goes on to its end.
        defaults_->writeNow("QueueRecoveryNeedsReview", true);
        clearRetry(id);
    };

    try {
        auto starting = queueConnectionBeforeStarting(key, connection, token);
        const Connection use = co_await std::move(starting);
        // The closure shares ownership of the store and the token, so both outlive the call on the
        // pool thread.
        auto receive =
            onWorker(this, *transferPool_, [record = row.record, use, store = store_, token] {
                return downloadRecord::receive(record, use, *store, *token);
            });
        settled = co_await receive;
        clearRetry(id);
        finalState = Row::completed;
        // Keeps the session that was really used, which may be the rebuilt one, and only while the
        // workspace is awake, online and not closing.
        if (!shuttingDown_ && !sleeping_ && online_)
            keptSessions().keep(use, *token);
    } catch (...) {
        // Only remembered here, since co_await is not allowed inside a handler; the settling below
        // has to wait for the store.
        error = std::current_exception();
    }

    if (error) {
        Record end = requestedEnd().value_or(Record::failed);
        const bool taken = destinationTaken(error);
        // Repeats until the end that was saved is the one still asked for. If a pause is being
        // written when the user cancels, the request no longer equals end, and a second round
        // writes the cancel.
        for (;;) {
            try {
                auto write =
                    onWorker(this, *storeCalls_,
                             [store = store_, id, end, taken, detail = stopDetail(end, error)] {
                                 return writeFinalState(*store, id, end, taken, detail);
                             });
                settled = co_await write;
            } catch (...) {
                leaveUnsaved();
                // settled is still the record from the launch, or that of the previous round, with
                // only its text replaced.
                settled.detail = finalUnsaved;
                setError(std::string(finalUnsaved) + "\n\n" +
                         failureText(std::current_exception()));
                finalState = settled.state == Record::completed ? Row::completed : Row::failed;
                break;
            }
            if (settled.state == Record::completed) {
                finalState = Row::completed;
                break;
            }
            const Record now = requestedEnd().value_or(Record::failed);
            if (now == end) {
                // Taken from the saved record, not from end, because writeFinalState() may have
                // turned the end into a cancel.
                finalState = rowStateOf(settled.state);
                break;
            }
            end = now;
        }
    }

    // After an unsaved end there is neither a retry nor another store write for this run.
    if (!unsaved) {
        // Remembers the request already dealt with; a different one after the retry's admission is
        // handled further down.
        const std::optional<Record> noted = requestedEnd();
        std::optional<std::int64_t> delay;
        // A run whose token was cancelled is not retried, even if it ended as failed.
        if (finalState == Row::failed && !tvl_cancellation_requested(token->record())) {
            // No delay means no retry, and only then is the error kept for the log.
            delay = scheduleRetry(id, connection, error);
            if (!delay)
                logged = error;
        }
        if (!delay)
            clearRetry(id);
        if (delay) {
            // The entry's present binding is passed on, so the new admission does not lose it.
            auto mirrored = transferQueue_->entries().find(key);
            const std::optional<QueueResumeBinding> binding =
                mirrored == transferQueue_->entries().end() ? std::nullopt
                                                            : mirrored->second.binding;
            try {
                auto admission =
                    transferQueue_->admit(key, connection, binding, !queuePaused_, false);
                const TransferQueueEntry entry = co_await std::move(admission);
                auto current = transferQueue_->entries().find(key);
                // The returned entry and the queue's present one must both want to run, since a
                // pause or cancel may have come during the wait. Otherwise the retry is dropped
                // and the row shows paused.
                if (entry.desired == TransferQueueIntent::running && !queuePaused_ &&
                    !transferQueue_->hasPendingWrite(key) &&
                    current != transferQueue_->entries().end() &&
                    current->second.desired == TransferQueueIntent::running) {
                    finalState = Row::queued;
                    // Shown in the row only; the store keeps the saved detail.
                    settled.detail =
                        "Retry in " + std::to_string(*delay) + " seconds. " + settled.detail;
                } else {
                    clearRetry(id);
                    finalState = Row::paused;
                }
            } catch (...) {
                clearRetry(id);
                setError(failureText(std::current_exception()));
                finalState = Row::failed;
                // No retry will follow now, so the run's own error goes to the log after all.
                logged = error;
            }
        }

        // A stop asked for while the run was being settled.
        if (finalState != Row::completed && workers_.contains(id) && requestedEnd() != noted) {
            // Lets pending queue writes land first, because writeRequestedStop() reads the entry's
            // intent from the store.
            co_await transferQueue_->waitForWrites();
            // Works like the loop above: it writes again while the request keeps changing, and
            // also stops if the request has gone.
            for (std::optional<Record> requested = requestedEnd(); requested;) {
                try {
                    auto write =
                        onWorker(this, *storeCalls_, [store = store_, id, end = *requested] {
                            return writeRequestedStop(*store, id, end);
                        });
                    settled = co_await write;
                } catch (...) {
                    leaveUnsaved();
                    settled.detail = stopUnsaved;
                    setError(failureText(std::current_exception()));
                    finalState = Row::failed;
                    break;
                }
                if (settled.state == Record::completed) {
                    finalState = Row::completed;
                    break;
                }
                const std::optional<Record> now = requestedEnd();
                if (now == requested) {
                    finalState = settled.state == Record::cancelled ? Row::cancelled : Row::paused;
                    break;
                }
                requested = now;
            }
        }
    }

    // The pending sample is tied to this object, so dropping it keeps a late one from putting a
    // speed back after the 0 set below.
    auto worker = workers_.find(id);
    if (worker != workers_.end())
        worker->second.progress.reset();
    auto found = jobRow(id, index);
    if (found != jobs_.end()) {
        const auto end = [&](std::vector<DownloadJob>&) {
            DownloadJob& ended = *found;
            ended.record = settled;
            ended.state = finalState;
            // A completed row shows the file's full size when it is known; otherwise it shows the
            // bytes the token counted.
            ended.received = finalState == Row::completed && settled.file.size()
                                 ? *settled.file.size()
                                 : token->receivedBytes();
            ended.bytesPerSecond = 0;
            // The session is kept for a retry or a row paused along with the whole queue. A row
            // paused by itself, or during shutdown, gives it up.
            if (finalState == Row::queued ||
                (finalState == Row::paused && queuePaused_ && !shuttingDown_))
                ended.connection = connection;
            else
                ended.connection.reset();
        };
        // Back in the queue for a retry, the row is new to the dispatcher.
        if (finalState == Row::queued)
            editJobs(end);
        else
            editStartedJobs(end);
    }
    // Removed before pump(), as a row with a worker still counts as running elsewhere, for
    // instance in canRetryDownload().
    workers_.erase(id);
    // A completed row takes no part in the dispatch, so the next download
    // need not wait for the store's reading of the finished entry.
    if (finalState == Row::completed)
        pump();
    co_await transferQueue_->refresh(key);

    // A row queued for a retry logs nothing.
    switch (finalState) {
    case Row::paused:
        log(ConnectionEvent::Action::paused, connection);
        break;
    case Row::cancelled:
        log(ConnectionEvent::Action::cancelled, connection);
        break;
    case Row::completed:
        log(ConnectionEvent::Action::completed, connection);
        break;
    case Row::failed:
        log(ConnectionEvent::Action::failed, connection, logged);
        break;
    default:
        break;
    }
    if (finalState == Row::completed) {
        automaticQueueItems_.erase(key);
        trimTransferHistoryIfDue();
    }
    // Done after every end, not only a completed one, for each open workspace of the family.
    for (WorkspaceModel* workspace : familyWithOpenWindows())
        workspace->refresh(Pane::local);
    // Needed for the other ends too, and after the refresh, so the dispatcher works with the entry
    // as the store has it.
    pump();
    // Stopped by sleep or a lost network and remembered: taken up again if
    // the workspace is available by now.
    if (interrupted_.contains(id))
        availabilityChanged();
}

} // namespace tervalane
