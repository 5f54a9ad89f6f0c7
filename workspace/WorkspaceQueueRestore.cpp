#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "transfer/RestoredTransferRows.h"
#include "transfer/core/QueueHistory.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceDefaults.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* queueRecoveryKey = "QueueRecoveryNeedsReview";

// What the restore reads and writes before it decides anything.
struct SavedQueue {
    std::vector<RecentEndpoint> recents;
    std::vector<TransferRecord> downloads;
    std::vector<UploadBatch> uploads;
    TransferQueueSnapshot snapshot;
    std::unordered_set<TransferQueueID> trimmed;
    // Upload records that could not be read: left as stored and out of the
    // restored queue, with the first one's failure for the user.
    std::unordered_set<TransferQueueID> keptAside;
    std::exception_ptr keptAsideFailure;
};

// Every upload batch that can be read. One damaged record must not keep the
// rest of the queue from coming back, so it is set aside untouched.
void readUploads(SiteStore& store, SavedQueue& saved) {
    for (const StoredRecord& stored : store.records(recordKind::upload)) {
        try {
            auto batch = Json::parse(stored.payload).get<UploadBatch>();
            if (batch.id.text() != stored.id)
                throw StoreFailure(StoreFailure::Case::invalidRecord);
            saved.uploads.push_back(std::move(batch));
        } catch (...) {
            if (!saved.keptAsideFailure)
                saved.keptAsideFailure = std::current_exception();
            if (std::optional<Uuid> id = Uuid::parse(stored.id))
                saved.keptAside.insert({TransferQueueID::Direction::upload, *id});
        }
    }
}

// In one store operation, so the trim works on what was just read.
SavedQueue readSavedQueue(SiteStore& store, int days, Date now) {
    return store.perform([&] {
        SavedQueue saved;
        saved.recents = store.recentConnections();
        saved.downloads = store.savedTransfers();
        readUploads(store, saved);
        saved.snapshot = restoreQueueMetadata(store, saved.downloads, saved.uploads, now);
        saved.trimmed =
            trimCompletedQueueHistory(store, days, now, WorkspaceModel::historyLimit,
                                      saved.downloads, saved.uploads, saved.snapshot.entries);
        return saved;
    });
}

bool leftRunning(const TransferQueueEntry& entry) {
    return entry.desired == TransferQueueIntent::running && !entry.completedAt;
}

} // namespace

QCoro::Task<> WorkspaceModel::restoreQueue() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        QPointer<WorkspaceModel> owner = transferOwner_;
        co_await owner->restoreQueue();
        co_return;
    }
    if (loadedJournal_)
        co_return;
    loadedJournal_ = true;
    launchQueueGeneration_ = Uuid::random();
    const Uuid generation = launchQueueGeneration_;
    // The list read here is published only when no change of it can have
    // finished after the read; such a change publishes its own newer list.
    const std::uint64_t recentChanges = recentChangesStarted_;
    const bool recentChangeWaiting = recentUpdateTask_ && !recentUpdateTask_->finished();

    SavedQueue saved;
    bool recovery = false;
    try {
        auto read = onWorker(this, *storeCalls_,
                             [store = store_, days = int(completedTransferHistoryDays_),
                              now = timers_->now()] { return readSavedQueue(*store, days, now); });
        saved = co_await read;

        recovery = defaults_->boolValue(queueRecoveryKey);
        // A record set aside is reviewed the way an unsaved queue change is:
        // nothing resumes by itself and the queue waits for the user.
        const bool review = recovery || !saved.keptAside.empty();
        if (!resumeTransfersOnLaunch_ || saved.snapshot.manuallyPaused || review ||
            launchQueueGeneration_ != generation) {
            std::vector<TransferQueueID> running;
            for (const auto& [key, entry] : saved.snapshot.entries)
                if (leftRunning(entry) && !saved.trimmed.contains(key) &&
                    !saved.keptAside.contains(key))
                    running.push_back(key);
            auto pause =
                onWorker(this, *storeCalls_,
                         [store = store_, running = std::move(running),
                          manuallyPaused = review ? std::optional(true) : std::nullopt] {
                             return store->setQueueIntent(running, TransferQueueIntent::paused,
                                                          manuallyPaused, std::nullopt, false);
                         });
            saved.snapshot = co_await pause;
        }
    } catch (...) {
        loadedJournal_ = false;
        setError("Saved transfers could not be restored. Close and reopen this workspace to try "
                 "again.\n\n" +
                 failureText(std::current_exception()));
        co_return;
    }
    if (recovery)
        defaults_->remove(queueRecoveryKey);

    std::vector<DownloadJob> jobs;
    jobs.reserve(saved.downloads.size());
    for (TransferRecord& record : saved.downloads)
        if (!saved.trimmed.contains({TransferQueueID::Direction::download, record.id}))
            jobs.push_back(restoredDownloadRow(std::move(record), saved.snapshot.entries));
    std::vector<UploadBatch> uploads;
    for (UploadBatch& batch : saved.uploads)
        if (!saved.trimmed.contains({TransferQueueID::Direction::upload, batch.id}))
            uploads.push_back(restoredUploadRow(std::move(batch), saved.snapshot.entries));
    std::ranges::stable_sort(uploads, {}, &UploadBatch::created);

    journalReady_ = true;
    if (!recentChangeWaiting && recentChangesStarted_ == recentChanges)
        setRecentConnections(std::move(saved.recents));
    setJobs(std::move(jobs));
    setUploads(std::move(uploads));
    transferQueue_->setEntries(std::move(saved.snapshot.entries));
    std::unordered_set<TransferQueueID> leftOut = std::move(saved.trimmed);
    leftOut.insert(saved.keptAside.begin(), saved.keptAside.end());
    transferQueue_->remove(leftOut);
    if (saved.snapshot.manuallyPaused)
        setQueuePaused(true);
    if (saved.keptAsideFailure)
        setError("A saved transfer could not be read and was kept aside. Its record was left "
                 "unchanged; the other transfers were restored and the queue is paused for "
                 "review.\n\n" +
                 failureText(saved.keptAsideFailure));
    // Children read the root's readiness; they hear of it with the root.
    for (const auto& [id, child] : childWindows_)
        emit child->changed();
    emit changed();

    if (resumeTransfersOnLaunch_ && !queuePaused_ && launchQueueGeneration_ == generation)
        co_await restoreRunningTransfers(generation);
    pump();
}

} // namespace tervalane
