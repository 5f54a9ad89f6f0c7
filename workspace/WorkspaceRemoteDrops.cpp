/*
 * Accepts server items dropped on a local folder and plans their download on a worker thread.
 * receiveRemoteDrag checks the drop, posts a notice and starts a task on the root, which runs the
 * planner in the planning pool. For each set of records the planner calls AdmissionRelay, which
 * blocks the worker until the main thread has admitted them. The task then settles the notice,
 * releases the window's preparation, refreshes the local panes and pumps the queue, whether
 * planning succeeded or not.
 */
#include "platform/FolderContainment.h"
#include "platform/ResolvedPath.h"
#include "platform/StandardizedPath.h"
#include "platform/qt/Completion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "transfer/DownloadPlanner.h"
#include "transfer/FinishDownloadPreparation.h"
#include "transport/TervalaneError.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

// Server items dropped on a local folder, and the download preparation that
// plans them into saved records and admits each one in turn.

namespace tervalane {

namespace {

constexpr const char* refusedDrop =
    "The download could not be queued. Choose a writable local folder and finish any current "
    "preparation, then try the drop again.";

// The planner's wait for one admission on the main thread. The worker only
// copies the shared pointer; the main thread alone reads the workspace
// pointer. A turn that never runs (the root or the application gone) counts
// as dropped, so the worker never waits for nothing.
class AdmissionRelay : public std::enable_shared_from_this<AdmissionRelay> {
public:
    AdmissionRelay(WorkspaceModel& owner, Connection connection,
                   std::shared_ptr<TransferPreparation> preparation)
        : owner_(&owner), connection_(std::move(connection)), preparation_(std::move(preparation)) {
    }

    // On the planning thread: blocks until the records were admitted; throws
    // cancelled when they could not be, or when the token is cancelled while
    // the main thread cannot answer (the root waiting for the planning).
    void admit(const std::vector<TransferRecord>& records) {
        auto turn = std::make_shared<Turn>(shared_from_this());
        postTo(QCoreApplication::instance(), [turn, records] { run(turn, records); });
        // The local copy must go before the wait, or turns_ could not reach zero. It must also go
        // before lock_ is taken, because the destructor of a last copy locks the same mutex.
        turn.reset();
        std::unique_lock hold(lock_);
        // The wait wakes at least every 50 ms to look at the token, so a cancelled planning ends
        // even if the main thread never runs the turn.
        while (
            !ended_.wait_for(hold, std::chrono::milliseconds(50), [this] { return turns_ == 0; }))
            if (preparation_->token->isCancelled())
                throw TervalaneError(TervalaneError::Case::cancelled);
        if (dropped_)
            throw TervalaneError(TervalaneError::Case::cancelled);
    }

private:
    // One admission; the wait ends when its last copy goes.
    struct Turn {
        explicit Turn(std::shared_ptr<AdmissionRelay> shared)
            : owned(std::move(shared)), relay(*owned) {
            std::lock_guard hold(relay.lock_);
            ++relay.turns_;
            // Assumed dropped until run proves otherwise, so a turn destroyed without running, or
            // one whose admission throws, ends the wait as a failure.
            relay.dropped_ = true;
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        // The guard is released at the end of this body, before the owned member goes, so the
        // mutex is unlocked by the time the relay can be destroyed.
        ~Turn() {
            std::lock_guard hold(relay.lock_);
            --relay.turns_;
            relay.ended_.notify_all();
        }
        // A turn still posted after a cancelled wait keeps the relay.
        const std::shared_ptr<AdmissionRelay> owned;
        AdmissionRelay& relay;
    };

    // On the main thread.
    static void run(std::shared_ptr<Turn> turn, std::vector<TransferRecord> records) {
        WorkspaceModel* owner = turn->relay.owner_.data();
        if (!owner)
            return;
        // The task captures the turn, which keeps the planner waiting across the await until
        // didAdmit has finished.
        startTask<bool>(owner, [turn, owner, records]() -> QCoro::Task<bool> {
            AdmissionRelay& relay = turn->relay;
            co_await owner->didAdmit(records, relay.connection_, relay.preparation_);
            std::lock_guard hold(relay.lock_);
            relay.dropped_ = false;
            co_return true;
        });
    }

    QPointer<WorkspaceModel> owner_;
    const Connection connection_;
    const std::shared_ptr<TransferPreparation> preparation_;
    std::mutex lock_;
    std::condition_variable ended_;
    int turns_ = 0;
    bool dropped_ = false;
};

} // namespace

// Also serves as the test receiveRemoteDrag repeats at the drop itself, so it changes nothing and
// reports no error.
bool WorkspaceModel::canReceiveRemoteDrag(const PromisedSelection& selection,
                                          const std::string& folder) const {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (closedWindow_ || !root().journalReady_)
        return false;
    if (localBusy_ || preparingTransfers_ || changingFiles_ || uploading_)
        return false;
    // An empty selection is refused, as is one with more entries than the planner's limit; exactly
    // the limit is accepted.
    if (selection.entries.empty() ||
        std::int64_t(selection.entries.size()) > DownloadPlanner::entryLimit)
        return false;
    // Symbolic links and entries of unknown kind are refused unless namesOnly is set to true; an
    // absent value counts as false.
    const bool unsafeEntry = std::ranges::any_of(selection.entries, [](const RemoteEntry& entry) {
        return (entry.kind() == EntryKind::symbolicLink || entry.kind() == EntryKind::unknown) &&
               !entry.namesOnly.value_or(false);
    });
    if (unsafeEntry || !localRoot_ || !folder.starts_with('/'))
        return false;
    const std::string standard = platform::standardizedPath(folder);
    if (!platform::isWithinFolder(standard, platform::standardizedPath(*localRoot_)))
        return false;
    // The folder must resolve to its own standardized path. One that resolves elsewhere is
    // refused, and so is one whose resolution fails with a system error.
    try {
        return platform::resolvedPath(standard) == standard;
    } catch (const std::system_error&) {
        return false;
    }
}

// True means that planning has started, not that it succeeded. Later failures reach the user
// through the notice and, while the window is open, through setError.
bool WorkspaceModel::receiveRemoteDrag(const PromisedSelection& selection,
                                       const std::string& folder) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!canReceiveRemoteDrag(selection, folder)) {
        setError(refusedDrop);
        return false;
    }
    // Its own token without a rate limit: it only stops the discovery.
    auto preparation = std::make_shared<TransferPreparation>(CancellationToken::make(),
                                                             queueBinding(selection.connection));
    // Kept in the member so that pauseForQuit can cancel the token while planning runs.
    downloadPreparation_ = preparation;
    setPreparingTransfers(true);

    WorkspaceModel& owner = root();
    std::vector<DownloadPreparationNotice> notices = owner.downloadPreparationNotices_;
    notices.push_back(DownloadPreparationNotice::preparing(
        preparation->noticeID, selection.entries, selection.connection.host(), Date::now()));
    owner.setDownloadPreparationNotices(std::move(notices));
    setShowTransfers(true);

    // The task belongs to the root and can outlive the window that took the drop, so that window
    // is held weakly and tested after the await.
    QPointer<WorkspaceModel> self(this);
    startTask<bool>(
        &owner,
        [&owner, self, preparation, selection,
         folder = platform::standardizedPath(folder)]() -> QCoro::Task<bool> {
            // The store and both collision policies are copied here on the main thread; the worker
            // then uses these copies and does not read the workspace.
            const std::shared_ptr<SiteStore> store = owner.store_;
            const DownloadFileCollision filePolicy = owner.downloadFilePolicy_;
            const DownloadFolderCollision folderPolicy = owner.downloadFolderPolicy_;
            auto relay = std::make_shared<AdmissionRelay>(owner, selection.connection, preparation);
            // The list holds weak pointers, so it keeps no token alive. Expired ones are swept
            // before each new entry, which stops the list from growing with every drop.
            std::erase_if(
                owner.planningThreads_.tokens,
                [](const std::weak_ptr<CancellationToken>& token) { return token.expired(); });
            owner.planningThreads_.tokens.push_back(preparation->token);
            std::optional<std::string> failure;
            try {
                auto capture = onWorker(&owner, owner.planningThreads_.pool, [=] {
                    DownloadPlanner::capture(selection.entries, selection.remote, folder,
                                             selection.connection, *store, *preparation->token,
                                             filePolicy, folderPolicy,
                                             [relay](const std::vector<TransferRecord>& records) {
                                                 relay->admit(records);
                                             });
                    return true;
                });
                co_await std::move(capture);
            } catch (...) {
                // The failure text is kept for the notice in any case, but shown as an error only
                // if the planning was not cancelled and the window is still open.
                failure = failureText(std::current_exception());
                if (!preparation->token->isCancelled() && self && !self->closedWindow_)
                    self->setError(*failure);
            }
            // Starts from the root's current notices rather than the list made at the drop, since
            // others may have been added or removed during planning.
            owner.setDownloadPreparationNotices(finishDownloadPreparation(
                owner.downloadPreparationNotices_, *preparation, failure));
            if (self) {
                self->setPreparingTransfers(false);
                // Only this task's own preparation is cleared; one that has taken its place stays.
                if (self->downloadPreparation_ == preparation)
                    self->downloadPreparation_.reset();
            }
            for (WorkspaceModel* workspace : owner.familyWithOpenWindows())
                workspace->refresh(Pane::local);
            owner.pump();
            co_return !failure;
        });
    return true;
}

} // namespace tervalane
