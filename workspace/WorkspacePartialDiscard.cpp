/*
 * Removes the partial bytes of a stopped download after the user confirms. reviewPartialDiscard
 * publishes a request holding a snapshot of the job, answerPartialDiscard takes the reply, and
 * discardReviewedPartial compares the snapshot with the live job before touching anything. The
 * jobs, the prompt set and the file work belong to the root workspace, while the request and any
 * error text belong to the window that asked.
 */
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "transfer/TransferReviewMatches.h"
#include "transfer/core/DownloadDecisions.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

using Row = DownloadJob::State;

constexpr const char* changedMeanwhile =
    "This transfer changed while the confirmation was open. No partial download was removed. "
    "Review the transfer again.";

} // namespace

void WorkspaceModel::reviewPartialDiscard(const DownloadJob& job) {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceModel& owner = root();
    if (!owner.journalReady_ || !owner.quiescent() || closedWindow_)
        return;
    auto current = std::ranges::find(owner.jobs_, job.id(), &DownloadJob::id);
    if (current == owner.jobs_.end())
        return;
    const DownloadJob reviewed = *current;
    // Only a stopped download with a stage and no pending commit qualifies; a queued or running
    // one is ignored without a message.
    if (!reviewed.record.stage || reviewed.record.commitPending.value_or(false) ||
        (reviewed.state != Row::paused && reviewed.state != Row::cancelled &&
         reviewed.state != Row::failed))
        return;
    // One alert per download, on a window that shows no other sheet.
    if (owner.partialDiscardPrompts_.contains(reviewed.id()))
        return;
    WorkspaceWindow* window = workspaceWindow_.data();
    if (!window || !window->isVisible() || window->hasAttachedSheet())
        return;
    // Recorded on the root, so a second window of the family cannot ask about the same download
    // until this request is answered.
    owner.partialDiscardPrompts_.insert(reviewed.id());
    PartialDiscardRequest request;
    request.job = reviewed;
    request.message =
        "Discard the partial download of \u201c" + reviewed.record.effectiveLocalName() + "\u201d?";
    request.informative =
        "The partial bytes will be removed. Download the file again to start over.";
    publish(partialDiscardRequest_, std::optional(std::move(request)));
}

void WorkspaceModel::answerPartialDiscard(const Uuid& requestID, bool discard) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!partialDiscardRequest_ || partialDiscardRequest_->id != requestID)
        return;
    // Copied before the request is cleared, because publishing the empty value ends the job stored
    // in it.
    const DownloadJob reviewed = partialDiscardRequest_->job;
    publish(partialDiscardRequest_, std::optional<PartialDiscardRequest>());
    WorkspaceModel& owner = root();
    owner.partialDiscardPrompts_.erase(reviewed.id());
    if (discard)
        owner.discardReviewedPartial(reviewed, *this);
}

void WorkspaceModel::discardReviewedPartial(const DownloadJob& reviewed,
                                            WorkspaceModel& presenter) {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceModel& owner = root();
    auto current = std::ranges::find(owner.jobs_, reviewed.id(), &DownloadJob::id);
    // The confirmation may have stayed open for a while, so every condition is tested again and
    // the live job must still match the snapshot.
    if (!owner.journalReady_ || !owner.quiescent() || presenter.closedWindow_ ||
        current == owner.jobs_.end() || !transferReviewMatches(reviewed, *current)) {
        presenter.setError(changedMeanwhile);
        return;
    }
    owner.setChangingFiles(true);
    owner.savingQueueRows_.insert(reviewed.id());
    // The presenting window may close during the work, so it is held weakly and checked before an
    // error is shown on it.
    QPointer<WorkspaceModel> shown(&presenter);
    startTask<bool>(&owner, [&owner, shown, reviewed]() -> QCoro::Task<bool> {
        std::exception_ptr failure;
        try {
            auto discard = onWorker(&owner, *owner.transferPool_, [record = reviewed.record] {
                return downloadRecord::discardingPartial(record);
            });
            // The steps run in order: discard the partial, save the record, then change the row.
            // An exception in either of the first two skips the row update.
            const TransferRecord discarded = co_await discard;
            auto save = onWorker(&owner, *owner.storeCalls_, [store = owner.store_, discarded] {
                store->saveTransfer(discarded);
                return discarded;
            });
            const TransferRecord saved = co_await save;
            // The list may have changed during the two waits, so the row is looked up again by id.
            auto job = std::ranges::find(owner.jobs_, reviewed.id(), &DownloadJob::id);
            if (job != owner.jobs_.end()) {
                std::vector<DownloadJob> jobs = owner.jobs_;
                DownloadJob& row = jobs[std::size_t(job - owner.jobs_.begin())];
                row.record = saved;
                row.state = Row::cancelled;
                owner.setJobs(std::move(jobs));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && shown)
            shown->setError(failureText(failure));
        // Reached after success and failure alike, since the catch above keeps the exception;
        // otherwise the row would stay marked as saving.
        owner.savingQueueRows_.erase(reviewed.id());
        owner.setChangingFiles(false);
        owner.pump();
        co_return true;
    });
}

} // namespace tervalane
