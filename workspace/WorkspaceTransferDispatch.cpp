/*
 * Decides which waiting transfer starts next and goes on starting them until the limit, the server
 * slots or the candidates run out. The queue state belongs to the root workspace, so a child
 * window passes pump() on to it, and the lazily built helpers live there too. pump() collects
 * download and upload candidates, lets the queue scheduler choose one, and takes turns with the
 * Finder scheduler. A finished Finder download leads back into pump().
 */
#include "platform/qt/EventLoop.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tervalane {

// The clamp keeps a setting of 0 from stopping the queue: 0 gives 1, 5 stays 5 and 20 gives 8.
std::int64_t WorkspaceModel::downloadLimit() const {
    return std::clamp<std::int64_t>(root().parallelDownloads_, 1, 8);
}

// An empty list is refused explicitly, because all_of is true for an empty range. A window without
// a local folder still qualifies as long as one can be chosen.
bool WorkspaceModel::canDownload(const std::vector<FileRow>& rows) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_ || !root().journalReady_ || preparingTransfers_ || changingFiles_ ||
        choosingLocalFolder_ || choosingUploadFiles_ || !connection_ || remoteBusy_ || localBusy_ ||
        (!localDirectory_ && !canChooseLocal()) || rows.empty())
        return false;
    // One unsuitable row refuses the whole selection. A file without a size, or a row of another
    // kind, passes only if its listing was names-only; an unset flag counts as false.
    return std::ranges::all_of(rows, [this](const FileRow& row) {
        if (!row.remoteEntry || !isShown(row, Pane::remote))
            return false;
        // A names-only listing cannot tell kinds or sizes apart.
        if (row.kind() == EntryKind::directory || (row.kind() == EntryKind::file && row.size()))
            return true;
        return row.remoteEntry->namesOnly.value_or(false);
    });
}

std::shared_ptr<CancellationToken> WorkspaceModel::transferCancellation() const {
    constexpr std::int64_t mostKiB = 1'048'576;
    // A negative setting becomes 0, and the upper bound keeps the product below small: 1'048'576
    // KiB times 1024 is 1'073'741'824 bytes.
    const std::int64_t kiB = std::clamp<std::int64_t>(root().bandwidthKiB_, 0, mostKiB);
    return CancellationToken::make(kiB * 1024);
}

// Built on first use and kept by the root, so all windows of a family share one scheduler. The
// signals are connected inside the creation branch; connecting them on each call would run the
// handlers several times per event.
FinderDownloadScheduler& WorkspaceModel::finderScheduler() {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceModel& owner = root();
    if (!owner.finderScheduler_) {
        owner.finderScheduler_ = std::make_unique<FinderDownloadScheduler>(*owner.timers_);
        FinderDownloadScheduler* scheduler = owner.finderScheduler_.get();
        // The owner is the context object of both connections, so Qt drops them when it is
        // destroyed and the captured reference is not used afterwards.
        connect(scheduler, &FinderDownloadScheduler::changed, &owner,
                [&owner, scheduler] { owner.setFinderDownloads(scheduler->rows()); });
        connect(scheduler, &FinderDownloadScheduler::finished, &owner,
                [&owner](const Connection& connection, FinderDownload::State state,
                         std::exception_ptr error) {
                    using State = FinderDownload::State;
                    if (state == State::completed) {
                        owner.log(ConnectionEvent::Action::completed, connection);
                        // The downloaded item may lie in a folder that another window shows, so
                        // the local pane of each open window is refreshed, not just the root's.
                        for (WorkspaceModel* workspace : owner.familyWithOpenWindows())
                            workspace->refresh(Pane::local);
                    } else if (state == State::cancelled) {
                        owner.log(ConnectionEvent::Action::cancelled, connection);
                    } else if (state == State::failed) {
                        owner.log(ConnectionEvent::Action::failed, connection, error);
                    }
                    // This runs after each outcome, not only success, since a cancelled or failed
                    // download may free a slot as well.
                    startTask<bool>(&owner, [&owner]() -> QCoro::Task<bool> {
                        owner.pump();
                        co_return true;
                    });
                });
    }
    return *owner.finderScheduler_;
}

// Shared by the family in the same way as the Finder scheduler: created by the first caller and
// owned by the root.
KeptSessions& WorkspaceModel::keptSessions() {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceModel& owner = root();
    if (!owner.keptSessions_)
        owner.keptSessions_ = std::make_unique<KeptSessions>(*owner.timers_);
    return *owner.keptSessions_;
}

// The root comes first if its window is open; when it is closed, its open children are still
// listed. The pointers are borrowed, so a caller should not keep them across a wait.
std::vector<WorkspaceModel*> WorkspaceModel::familyWithOpenWindows() {
    WorkspaceModel& owner = root();
    std::vector<WorkspaceModel*> family;
    if (!owner.closedWindow_)
        family.push_back(&owner);
    for (const auto& [id, child] : owner.childWindows_)
        if (!child->closedWindow_)
            family.push_back(child.get());
    return family;
}

// Tells whether a download row can start right now. Being queued is not enough: no worker, retry
// or save may hold the row, and its queue entry must exist with the intent to run. The connection
// is checked because pump() dereferences it on launch.
bool WorkspaceModel::launchable(const DownloadJob& job) const {
    if (job.state != DownloadJob::State::queued || workers_.contains(job.id()) ||
        retryTasks_.contains(job.id()) || savingQueueRows_.contains(job.id()))
        return false;
    // A write still on its way may change the intent read below, so the row waits until it has
    // landed.
    const TransferQueueID key{TransferQueueID::Direction::download, job.id()};
    if (transferQueue_->hasPendingWrite(key))
        return false;
    auto entry = transferQueue_->entries().find(key);
    if (entry == transferQueue_->entries().end() ||
        entry->second.desired != TransferQueueIntent::running)
        return false;
    return job.connection.has_value();
}

// Can be called after any change of state, as each blocking condition just makes it return. Code
// that lifts such a condition has to call it again, as the history trim and the upload preparation
// do when they end.
void WorkspaceModel::pump() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->pump();
        return;
    }
    releaseClosedWorkspaces();
    // A single busy child holds back the queue of the whole family.
    for (const auto& [id, child] : childWindows_)
        if (!child->workspaceIdle())
            return;
    if (!journalReady_ || queuePaused_ || shuttingDown_ || restoringLaunchQueue_ ||
        transferQueue_->ordering() || !online_ || sleeping_ || previewBusy_ || uploading_ ||
        preparingTransfers_ || changingFiles_)
        return;

    const auto makeToken = [this] {
        return transferCancellation();
    };
    const auto canStart = [this](const Connection& connection) {
        return hasServerSlot(connection.host());
    };
    // Each pass starts at most one transfer and then works everything out anew, because a launch
    // changes the running count, the server slots and the row states.
    for (;;) {
        // Uploads and Finder downloads count against the same limit as queue downloads: with a
        // limit of 3, one of each leaves no room for a fourth.
        const std::size_t running = workers_.size() + activeUploads_.size() +
                                    (finderScheduler_ ? finderScheduler_->runningCount() : 0);
        if (std::int64_t(running) >= downloadLimit())
            return;
        // The first startable row of each site and server is the only one of
        // them the scheduler could pick: it weighs turns by site alone, then
        // the order the index keeps.
        if (!queuedDownloads_.current(transferQueue_->orderChanges()))
            queuedDownloads_.build(jobs_, transferQueue_->entries(),
                                   transferQueue_->orderChanges());
        // Groups on the same host share one slot lookup per pass. The map is not kept for the next
        // pass, since a launch may have taken the slot.
        std::unordered_map<std::string, bool> freeSlot;
        std::vector<TransferQueueScheduler::Candidate> candidates;
        std::vector<std::pair<Uuid, std::size_t>> proposedRows;
        for (QueuedDownloadIndex::Group& group : queuedDownloads_.groups()) {
            auto& rows = group.rows;
            // Moves the group's start for good past rows that have left the queued state, so later
            // passes over the same index skip them: running, completed, queued moves it from 0 to
            // 2. Queued rows that cannot launch yet are stepped over below without moving it, as
            // they may become ready.
            while (group.first < rows.size() &&
                   jobs_[rows[group.first].index].state != DownloadJob::State::queued)
                ++group.first;
            if (group.first == rows.size())
                continue;
            auto slot = freeSlot.find(group.host);
            if (slot == freeSlot.end())
                slot = freeSlot.emplace(group.host, hasServerSlot(group.host)).first;
            if (!slot->second)
                continue;
            for (std::size_t at = group.first; at < rows.size(); ++at) {
                const DownloadJob& job = jobs_[rows[at].index];
                if (!launchable(job))
                    continue;
                candidates.push_back({{TransferQueueID::Direction::download, job.id()},
                                      group.site,
                                      rows[at].priority,
                                      rows[at].order});
                // Remembers the position in jobs_, so that the scheduler's choice can be turned
                // back into a row without searching the whole list. It holds for this pass only.
                proposedRows.emplace_back(job.id(), rows[at].index);
                break;
            }
        }
        // At its entry's priority and place; last, at normal priority, without one.
        const auto propose = [&](const TransferQueueID& key, const std::string& site) {
            TransferQueueScheduler::Candidate candidate{key, site, TransferQueuePriority::normal,
                                                        std::numeric_limits<std::int64_t>::max()};
            auto entry = transferQueue_->entries().find(key);
            if (entry != transferQueue_->entries().end()) {
                candidate.priority = entry->second.priority;
                candidate.order = entry->second.order;
            }
            candidates.push_back(std::move(candidate));
        };
        // Uploads have no index, so each eligible batch is proposed rather than one per site.
        for (const UploadBatch& batch : uploads_) {
            if (!eligibleUpload(batch))
                continue;
            propose({TransferQueueID::Direction::upload, batch.id},
                    batch.plan->endpoint.queueSite());
        }
        // The flag makes the two schedulers alternate: a queue pick sets it, so Finder is asked
        // first on the next pass, and a Finder start clears it. With no queue candidates Finder is
        // asked regardless; if it starts nothing, the queue gets the turn.
        if ((prefersFinderDownload_ || candidates.empty()) && finderScheduler_ &&
            finderScheduler_->launchNext(canStart, makeToken)) {
            prefersFinderDownload_ = false;
            continue;
        }
        const std::optional<TransferQueueID> chosen = queueScheduler_.next(candidates);
        if (!chosen)
            return;
        prefersFinderDownload_ = true;
        if (chosen->direction == TransferQueueID::Direction::upload) {
            auto batch = std::ranges::find(uploads_, chosen->id, &UploadBatch::id);
            auto waiting = waitingUploads_.find(chosen->id);
            // Returns instead of continuing, since another pass over unchanged lists could choose
            // the same row again without end.
            if (batch == uploads_.end() || waiting == waitingUploads_.end())
                return;
            launchUpload(*batch, waiting->second);
            continue;
        }
        auto proposed =
            std::ranges::find(proposedRows, chosen->id, &std::pair<Uuid, std::size_t>::first);
        if (proposed == proposedRows.end())
            return;
        launch(proposed->second, *jobs_[proposed->second].connection);
    }
}

} // namespace tervalane
