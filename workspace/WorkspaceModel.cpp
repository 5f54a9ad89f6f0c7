/*
 * Builds a workspace as the root or as a child of it, and publishes changes to its state. The root
 * creates the store, the queue coordinator and the thread pools; a child takes over the store and
 * coordinator and reaches the store thread through root(). The setters here store the value and
 * emit changed(), and mirrored values then emit a signal of their own. A child follows those
 * signals with its own setters, which do not write back, so a change meant for the whole family
 * must be made on the root.
 */
#include "workspace/WorkspaceModel.h"

#include "platform/qt/EventLoop.h"
#include "store/SiteStore.h"
#include "transfer/TransferQueueStore.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceDefaults.h"

namespace tervalane {

namespace {

constexpr const char* queueRecoveryKey = "QueueRecoveryNeedsReview";

} // namespace

// Given a child as owner, the new workspace attaches to that child's root, so the family is never
// more than two levels deep. The timers are kept by address and must outlive the family.
WorkspaceModel::WorkspaceModel(WorkspaceModel* owner, std::optional<std::string> storeLocation,
                               TimerSource& timers, const QueueStoreMaker& queueStore)
    : defaults_(owner ? owner->root().defaults_ : std::make_shared<WorkspaceDefaults>()),
      timers_(owner ? owner->root().timers_ : &timers) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Comes before the mirroring below, which then overwrites the mirrored settings with the
    // values the root holds now.
    readSettings();
    if (owner) {
        WorkspaceModel& root = owner->root();
        store_ = root.store_;
        transferQueue_ = root.transferQueue_;
        // From this line root() answers with the owner; until then it returns the new workspace
        // itself.
        transferOwner_ = &root;
    } else {
        store_ = std::make_shared<SiteStore>(std::move(storeLocation));
        transferQueue_ = std::make_shared<TransferQueueCoordinator>(
            queueStore ? queueStore(store_) : TransferQueueStore::over(store_));
        storeCalls_ = std::make_unique<QThreadPool>();
        storeCalls_->setMaxThreadCount(1);
        transferPool_ = std::make_unique<QThreadPool>();
        transferPool_->setMaxThreadCount(8);
    }
    // A context-bound connection ends with this workspace, so it never keeps
    // it alive or reaches it once gone.
    connect(transferQueue_.get(), &TransferQueueCoordinator::changed, this,
            &WorkspaceModel::changed);
    shareEditorPreferences();
    // The shared coordinator has one slot for each callback, so only the root fills them; a child
    // would overwrite the root's.
    if (transferOwner_)
        mirrorOwner(*transferOwner_);
    else
        installQueueCallbacks();
    observeSharedActivity();
}

WorkspaceModel::~WorkspaceModel() {
    // Running receives end at their next poll, so the pools need not wait long.
    for (auto& [id, worker] : workers_)
        worker.token->cancel();
}

WorkspaceModel& WorkspaceModel::root() {
    return transferOwner_ ? *transferOwner_ : *this;
}

const WorkspaceModel& WorkspaceModel::root() const {
    return transferOwner_ ? *transferOwner_ : *this;
}

void WorkspaceModel::mirrorOwner(WorkspaceModel& owner) {
    // Direct connections: a value set on the root reaches every child before
    // the root's setter returns. Each delivers the current value at once too.
    auto follow = [&](auto signal, auto apply) {
        // With this as the context, the connection ends when either side is destroyed, so the
        // lambda never runs with a dangling owner or child.
        connect(
            &owner, signal, this, [this, &owner, apply] { apply(*this, owner); },
            Qt::DirectConnection);
        apply(*this, owner);
    };
    // With two children, one setJobs on the root runs the setter three times: on the root, then
    // once in each child through jobsChanged. Each child receives its own copy of the whole list.
    follow(&WorkspaceModel::jobsChanged,
           [](WorkspaceModel& self, WorkspaceModel& from) { self.setJobs(from.jobs_); });
    follow(&WorkspaceModel::uploadsChanged,
           [](WorkspaceModel& self, WorkspaceModel& from) { self.setUploads(from.uploads_); });
    follow(&WorkspaceModel::finderDownloadsChanged, [](WorkspaceModel& self, WorkspaceModel& from) {
        self.setFinderDownloads(from.finderDownloads_);
    });
    follow(&WorkspaceModel::downloadPreparationNoticesChanged,
           [](WorkspaceModel& self, WorkspaceModel& from) {
               self.setDownloadPreparationNotices(from.downloadPreparationNotices_);
           });
    follow(&WorkspaceModel::queuePausedChanged, [](WorkspaceModel& self, WorkspaceModel& from) {
        self.setQueuePaused(from.queuePaused_);
    });
    follow(&WorkspaceModel::recentConnectionsChanged,
           [](WorkspaceModel& self, WorkspaceModel& from) {
               self.setRecentConnections(from.recentConnections_);
           });
    follow(&WorkspaceModel::savedLocalPlacesChanged,
           [](WorkspaceModel& self, WorkspaceModel& from) {
               self.setSavedLocalPlaces(from.savedLocalPlaces_);
           });
    follow(&WorkspaceModel::localPlacesReadyChanged,
           [](WorkspaceModel& self, WorkspaceModel& from) {
               self.setLocalPlacesReady(from.localPlacesReady_);
           });
    follow(&WorkspaceModel::localPlacesBusyChanged, [](WorkspaceModel& self, WorkspaceModel& from) {
        self.setLocalPlacesBusy(from.localPlacesBusy_);
    });
    // The display settings go through the full setters, so their handlers
    // run in the child too.
    follow(&WorkspaceModel::showHiddenChanged, [](WorkspaceModel& self, WorkspaceModel& from) {
        self.setShowHidden(from.showHidden_);
    });
    follow(&WorkspaceModel::showRowColorsChanged, [](WorkspaceModel& self, WorkspaceModel& from) {
        self.setShowRowColors(from.showRowColors_);
    });
    follow(&WorkspaceModel::autoShowInspectorChanged,
           [](WorkspaceModel& self, WorkspaceModel& from) {
               self.setAutoShowInspector(from.autoShowInspector_);
           });
    follow(&WorkspaceModel::relativeDatesChanged, [](WorkspaceModel& self, WorkspaceModel& from) {
        self.setRelativeDates(from.relativeDates_);
    });
    follow(&WorkspaceModel::showItemCountChanged, [](WorkspaceModel& self, WorkspaceModel& from) {
        self.setShowItemCount(from.showItemCount_);
    });
    follow(&WorkspaceModel::foldersFirstChanged, [](WorkspaceModel& self, WorkspaceModel& from) {
        self.setFoldersFirst(from.foldersFirst_);
    });
    follow(&WorkspaceModel::browserTextSizeChanged, [](WorkspaceModel& self, WorkspaceModel& from) {
        self.setBrowserTextSize(from.browserTextSize_);
    });
}

void WorkspaceModel::installQueueCallbacks() {
    // The coordinator is held by shared_ptr and can outlast this workspace, so its callbacks keep
    // a weak pointer and do nothing once the workspace is gone.
    QPointer<WorkspaceModel> self(this);
    transferQueue_->onSettled = [self] {
        if (self)
            self->pump();
    };
    transferQueue_->onFailure = [self](std::exception_ptr error) {
        if (self)
            self->queueWriteFailed(std::move(error));
    };
}

void WorkspaceModel::queueWriteFailed(std::exception_ptr error) {
    // On disk before anything else, so the next launch reviews the queue even
    // when this run ends at once.
    defaults_->writeNow(queueRecoveryKey, true);
    setQueuePaused(true);
    // The pause above is mirrored into every child, but error_ is not, so this text appears on the
    // root alone.
    setError("The queue change could not be saved. The queue is paused.\n\n" + failureText(error));
}

WorkspaceModel& WorkspaceModel::registerChild() {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceModel& owner = root();
    auto child = std::make_unique<WorkspaceModel>(&owner);
    // Taken before the unique_ptr moves into the map. The object itself stays where it is, so the
    // reference holds until the child is released.
    WorkspaceModel& made = *child;
    owner.childWindows_.emplace(made.windowID_, std::move(child));
    emit owner.changed();
    return made;
}

void WorkspaceModel::releaseChild(const Uuid& windowID) {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceModel& owner = root();
    auto found = owner.childWindows_.find(windowID);
    // An unknown window, or one released before, ends here without a signal.
    if (found == owner.childWindows_.end())
        return;
    // Taken out first: the child goes after the registry no longer lists it.
    std::unique_ptr<WorkspaceModel> child = std::move(found->second);
    owner.childWindows_.erase(found);
    // Cleared by hand so that code running during the child's destruction no longer finds it as
    // the last focused one.
    if (owner.lastFocusedWorkspace_ == child.get())
        owner.lastFocusedWorkspace_ = nullptr;
    // From here on neither this nor windowID may be touched, since both can belong to the child
    // just destroyed when it releases itself. Only the owner reference is used afterwards.
    child.reset();
    emit owner.changed();
}

void WorkspaceModel::setLastFocusedWorkspace(WorkspaceModel* workspace) {
    TERVALANE_ASSERT_MAIN_THREAD();
    root().lastFocusedWorkspace_ = workspace;
}

void WorkspaceModel::setError(std::optional<std::string> error) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // There is no comparison with the old value: setting the same text again still emits
    // changed().
    publish(error_, std::move(error));
}

void WorkspaceModel::setFocusedPane(Pane pane) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(focusedPane_, pane);
}

void WorkspaceModel::setShowTransfers(bool show) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(showTransfers_, show);
}

void WorkspaceModel::setShowInspector(bool show) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(showInspector_, show);
}

void WorkspaceModel::setShowConnect(bool show) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(showConnect_, show);
}

void WorkspaceModel::setJobs(std::vector<DownloadJob> jobs) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Dropped before publish because that emits changed(), and a slot reading the index of queued
    // rows at that moment must not get one built from the old list.
    queuedDownloads_.invalidate();
    publish(jobs_, std::move(jobs));
    emit jobsChanged();
}

// For rows already changed in place: sends the same two signals in the same order as setJobs. It
// leaves the index of queued rows alone, so the caller must invalidate it when a change can queue
// or move a row, as editJobs does.
void WorkspaceModel::jobsEdited() {
    TERVALANE_ASSERT_MAIN_THREAD();
    emit changed();
    emit jobsChanged();
}

void WorkspaceModel::setUploads(std::vector<UploadBatch> uploads) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(uploads_, std::move(uploads));
    emit uploadsChanged();
}

void WorkspaceModel::setFinderDownloads(std::vector<FinderDownload> rows) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(finderDownloads_, std::move(rows));
    emit finderDownloadsChanged();
}

void WorkspaceModel::setDownloadPreparationNotices(std::vector<DownloadPreparationNotice> notices) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(downloadPreparationNotices_, std::move(notices));
    emit downloadPreparationNoticesChanged();
}

void WorkspaceModel::setQueuePaused(bool paused) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // On the root, changed() goes out before the children have the new value. A slot that reads a
    // child at that point still sees the old one; queuePausedChanged below carries it over.
    publish(queuePaused_, paused);
    emit queuePausedChanged();
}

void WorkspaceModel::setRecentConnections(std::vector<RecentEndpoint> recents) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(recentConnections_, std::move(recents));
    emit recentConnectionsChanged();
}

void WorkspaceModel::setSavedLocalPlaces(std::vector<SavedLocalPlace> places) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Replaces the list, so a reference to one of its places taken earlier must not be used after
    // this call.
    publish(savedLocalPlaces_, std::move(places));
    emit savedLocalPlacesChanged();
}

void WorkspaceModel::setLocalPlacesReady(bool ready) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(localPlacesReady_, ready);
    emit localPlacesReadyChanged();
}

// On the root this works as the lock for place operations: they test the flag and set it on the
// main thread without waiting in between, so two windows cannot both get past the test.
void WorkspaceModel::setLocalPlacesBusy(bool busy) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(localPlacesBusy_, busy);
    emit localPlacesBusyChanged();
}

} // namespace tervalane
