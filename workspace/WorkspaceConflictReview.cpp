/*
 * Carries out the user's choice for a name conflict: skip it, take another name or replace the
 * existing file. The choice is checked against the current row, worked out and saved on worker
 * threads, and then copied into the row on the main thread. A download that goes on is admitted to
 * the queue again when the given account matches its endpoint. The transfer owner does the work,
 * while errors go to the workspace that showed the review.
 */
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "transfer/TransferReviewMatches.h"
#include "transfer/core/DownloadDecisions.h"
#include "workspace/FailureText.h"
#include "workspace/SavedDownloadStop.h"
#include "workspace/WorkspaceModel.h"

#include <QThreadPool>
#include <algorithm>

// The answer to a download stopped because its local name was taken.

namespace tervalane {

namespace {

using Record = TransferRecord::State;
using Row = DownloadJob::State;

constexpr const char* outdatedReview =
    "This transfer is no longer ready for that review. Open its current details in Transfers and "
    "review the filename conflict again.";

// The record changes list the destination folder and look at the existing
// file, so they keep off the store's thread.
QThreadPool& decisionPool() {
    static QThreadPool pool;
    return pool;
}

} // namespace

void WorkspaceModel::setConflictJob(std::optional<DownloadJob> job) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(conflictJob_, std::move(job));
}

void WorkspaceModel::resolveConflictReview(const DownloadJob& job, std::optional<std::string> name,
                                           bool skip,
                                           std::optional<FileReplacementRule> replacement,
                                           std::optional<Connection> account,
                                           WorkspaceModel& presenter) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // The presenter is passed along unchanged, so the message still appears in the window where
    // the user answered.
    if (WorkspaceModel* owner = transferOwner_.data()) {
        owner->resolveConflictReview(job, std::move(name), skip, replacement, std::move(account),
                                     presenter);
        return;
    }
    const Uuid id = job.id();
    auto current = std::ranges::find_if(
        jobs_, [&](const DownloadJob& row) { return row.id() == id && row.state == Row::failed; });
    // The row may have changed while the review was open, so its state, its conflict mark and its
    // match with the reviewed job are checked again. The test against end must stay ahead of the
    // uses of current.
    if (!journalReady_ || presenter.closedWindow_ || savingQueueRows_.contains(id) ||
        current == jobs_.end() || !current->record.nameConflict.value_or(false) || changingFiles_ ||
        workers_.contains(id) || !transferReviewMatches(job, *current)) {
        presenter.setError(outdatedReview);
        return;
    }
    // Both marks are set before the task starts, so a second answer to the same review is refused
    // by the check above. The end of the task clears them on success and on failure.
    setChangingFiles(true);
    savingQueueRows_.insert(id);
    // The binding of the presenter's session, which account is.
    std::optional<QueueResumeBinding> binding =
        account ? presenter.queueBinding(*account) : std::nullopt;
    // The presenter may be destroyed while the task waits, so it is held weakly and tested before
    // use.
    QPointer<WorkspaceModel> shown(&presenter);
    // The record is captured as a copy, because current points into jobs_ and is not valid once
    // that list is replaced.
    startTask<bool>(
        this,
        [this, shown, id, record = current->record, name = std::move(name), skip, replacement,
         account = std::move(account), binding = std::move(binding)]() -> QCoro::Task<bool> {
            const TransferQueueID key{TransferQueueID::Direction::download, id};
            std::exception_ptr failure;
            try {
                TransferRecord decided;
                if (skip) {
                    // Skipping goes through the stop used for a download that is not running, with
                    // pause false, so an unfinished record ends cancelled.
                    auto hop = onWorker(this, *storeCalls_, [store = store_, id] {
                        return stopSavedDownload(*store, id, false,
                                                 "Skipped existing destination.");
                    });
                    decided = co_await std::move(hop);
                } else {
                    auto decide = onWorker(this, decisionPool(), [record, name, replacement] {
                        // A replacement rule takes precedence: when one is given, name is not
                        // used.
                        return replacement ? downloadRecord::approvingReplacement(
                                                 record, *replacement, std::nullopt)
                                           : downloadRecord::resolvingConflict(record, name);
                    });
                    // The decision must succeed before anything is saved. If it throws, the store
                    // keeps the conflict as it was.
                    decided = co_await std::move(decide);
                    auto save = onWorker(this, *storeCalls_, [store = store_, decided] {
                        store->saveTransfer(decided);
                        return true;
                    });
                    co_await std::move(save);
                }

                // The row is looked up again because the list can change during the waits. If it
                // has gone, the decision stays saved and only the row updates are left out.
                auto row = std::ranges::find(jobs_, id, &DownloadJob::id);
                if (row != jobs_.end()) {
                    std::vector<DownloadJob> jobs = jobs_;
                    DownloadJob& changed = jobs[std::size_t(row - jobs_.begin())];
                    changed.record = decided;
                    // A download that goes on first shows as paused; it becomes queued further
                    // down, once the queue has admitted it.
                    changed.state =
                        decided.state == Record::cancelled ? Row::cancelled : Row::paused;
                    setJobs(std::move(jobs));
                    // Without an account, or with one for another endpoint, the row stays paused
                    // with its conflict settled.
                    if (decided.state != Record::cancelled && account &&
                        decided.endpoint.matches(*account)) {
                        auto admission =
                            transferQueue_->admit(key, *account, binding, !queuePaused_, true);
                        co_await std::move(admission);
                        // A second lookup is needed, since setJobs replaced the list and the
                        // admission waited.
                        row = std::ranges::find(jobs_, id, &DownloadJob::id);
                        if (row != jobs_.end()) {
                            auto entry = transferQueue_->entries().find(key);
                            // Read after the admission, not before: if the queue was paused in the
                            // meantime, runs is false and the row shows paused, although the
                            // admission was asked for while the queue ran.
                            const bool runs =
                                entry != transferQueue_->entries().end() &&
                                entry->second.desired == TransferQueueIntent::running &&
                                !queuePaused_;
                            std::vector<DownloadJob> admitted = jobs_;
                            DownloadJob& resumed = admitted[std::size_t(row - jobs_.begin())];
                            resumed.connection = *account;
                            resumed.state = runs ? Row::queued : Row::paused;
                            setJobs(std::move(admitted));
                        }
                    }
                    // Also done after a skip, so the queue's entry follows the record just saved.
                    co_await transferQueue_->refresh(key);
                }
            } catch (...) {
                // Kept rather than handled here, so that the release of the marks below runs on
                // both paths.
                failure = std::current_exception();
            }
            if (failure && shown)
                shown->setError(failureText(failure));
            savingQueueRows_.erase(id);
            setChangingFiles(false);
            // Comes last, so the dispatcher no longer finds this row reserved or files being
            // changed.
            pump();
            co_return !failure;
        });
}

} // namespace tervalane
