/*
 * Keeps several server sessions per window: the active one lives in the model's own members, the
 * others are parked in otherSessions_. Switching trades the two places and lists the folder again,
 * while disconnecting empties the active members and leaves the parked ones. The number of
 * sessions is limited over the root and its child windows together. The rest tracks running work,
 * so that a closed child window is released only once it is idle, and tells the other windows when
 * a busy flag changes.
 */
#include "platform/qt/EventLoop.h"
#include "transport/TervalaneError.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

constexpr std::int64_t sessionLimit = 8;

} // namespace

// Each window counts one active session, connected or not, plus its parked ones. A root with 2
// parked and one child with none gives 3 + 1 = 4.
std::int64_t WorkspaceModel::reservedSessions() const {
    const WorkspaceModel& owner = root();
    auto reserved = static_cast<std::int64_t>(owner.otherSessions_.size()) + 1;
    for (const auto& [id, child] : owner.childWindows_)
        reserved += static_cast<std::int64_t>(child->otherSessions_.size()) + 1;
    return reserved;
}

void WorkspaceModel::beginAdditionalSession() {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Seven reserved sessions let the eighth through; at eight the request is refused.
    if (reservedSessions() > sessionLimit - 1) {
        setError("Close a server session before opening another.");
        return;
    }
    if (showConnect_)
        return;
    // What an earlier connect left behind is cleared before the panel is shown, so the panel does
    // not start from it.
    wantsAdditionalSession_ = true;
    recentDraft_.reset();
    selectedSite_.reset();
    saveNewSite_ = false;
    autoConnectSavedSite_ = false;
    setShowConnect(true);
}

// Copies the active session out and changes nothing. The listed rows are not kept, which is why
// switchSession has to request them again.
std::optional<ParkedSession> WorkspaceModel::captureSession() const {
    if (!connection_)
        return std::nullopt;
    return ParkedSession{activeSessionID_, *connection_, remotePath_, remoteBack_, remoteForward_};
}

void WorkspaceModel::switchSession(const ParkedSession& session) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (remoteBusy_ || showConnect_ || changingFiles_)
        return;
    auto found = std::ranges::find(otherSessions_, session.id, &ParkedSession::id);
    if (found == otherSessions_.end())
        return;
    // The parked entry, not the caller's copy, is what comes back.
    ParkedSession chosen = std::move(*found);
    std::optional<ParkedSession> active = captureSession();
    // Erasing invalidates found, so the entry was moved out before this line. If no session was
    // active, nothing takes its place in the list.
    otherSessions_.erase(found);
    if (active)
        otherSessions_.push_back(std::move(*active));
    linkedRoots_.reset();
    activeSessionID_ = chosen.id;
    // A new value lets anything that remembered the old one tell that the session has changed.
    sessionGeneration_ = Uuid::random();
    connection_ = chosen.connection;
    remotePath_ = chosen.path;
    remoteBack_ = std::move(chosen.back);
    remoteForward_ = std::move(chosen.forward);
    clearRemoteRows();
    emit changed();
    requestRemote(remotePath_, *connection_, false, true, std::nullopt, nullptr);
}

void WorkspaceModel::closeOtherSession(const ParkedSession& session) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Matched by id alone; an id that is not parked removes nothing.
    std::erase_if(otherSessions_,
                  [&](const ParkedSession& parked) { return parked.id == session.id; });
    emit changed();
}

void WorkspaceModel::disconnect() {
    TERVALANE_ASSERT_MAIN_THREAD();
    // The attempt is taken out of the member first and finished last, so whoever its completion
    // reaches finds the model already disconnected.
    std::shared_ptr<ConnectionAttempt> attempt = std::move(connectionAttempt_);
    connectionAttempt_.reset();
    sessionGeneration_ = Uuid::random();
    // Logged while connection_ is still set, as the event needs it.
    if (connection_)
        log(ConnectionEvent::Action::disconnected, *connection_);
    linkedRoots_.reset();
    addingSession_ = false;
    activeSessionID_ = Uuid::random();
    sessionGeneration_ = Uuid::random();
    remoteBack_.clear();
    remoteForward_.clear();
    // The running listing is cancelled before its token is dropped, since afterwards nothing here
    // could reach it.
    if (listingToken_)
        listingToken_->cancel();
    listingToken_.reset();
    remoteGeneration_ = Uuid::random();
    setRemoteBusy(false);
    connection_.reset();
    clearRemoteRows();
    remotePath_ = RemotePath::root();
    emit changed();
    if (attempt)
        attempt->finish(std::make_exception_ptr(TervalaneError(TervalaneError::Case::cancelled)));
}

bool WorkspaceModel::workspaceIdle() const {
    if (!savingQueueRows_.empty())
        return false;
    // These queue checks apply only to a model without a transferOwner_; one that has an owner is
    // judged by its own work alone.
    if (!transferOwner_ && (transferQueue_->writes() != 0 || queueResumeRequests_ != 0 ||
                            restoringLaunchQueue_ || trimmingHistory_))
        return false;
    return workers_.empty() && activeUploads_.empty() && !previewBusy_ && !preparingTransfers_ &&
           !uploading_ && !changingFiles_;
}

// Adds the listing flags, which workspaceIdle leaves out.
bool WorkspaceModel::localWorkPending() const {
    return !workspaceIdle() || localBusy_ || remoteBusy_;
}

void WorkspaceModel::releaseClosedWorkspaces() {
    TERVALANE_ASSERT_MAIN_THREAD();
    WorkspaceModel& owner = root();
    std::vector<Uuid> closed;
    // Ids are gathered first, so that the map is not being walked while children are released.
    for (const auto& [id, child] : owner.childWindows_)
        if (child->closedWindow_ && !child->localWorkPending())
            closed.push_back(id);
    for (const Uuid& id : closed) {
        // Looked up again because disconnect emits changed, and a handler may have released this
        // child in an earlier round.
        auto found = owner.childWindows_.find(id);
        if (found == owner.childWindows_.end())
            continue;
        found->second->disconnect();
        found->second->stopMonitoring();
        owner.releaseChild(id);
    }
}

// The flag is set before the signal goes out, so listeners read the new value.
void WorkspaceModel::setBusyFlag(bool& flag, bool busy) {
    if (flag == busy)
        return;
    publish(flag, busy);
    emit activityChanged();
}

void WorkspaceModel::setLocalBusy(bool busy) {
    TERVALANE_ASSERT_MAIN_THREAD();
    setBusyFlag(localBusy_, busy);
}

void WorkspaceModel::setChangingFiles(bool busy) {
    TERVALANE_ASSERT_MAIN_THREAD();
    setBusyFlag(changingFiles_, busy);
}

void WorkspaceModel::setPreparingTransfers(bool busy) {
    TERVALANE_ASSERT_MAIN_THREAD();
    setBusyFlag(preparingTransfers_, busy);
}

void WorkspaceModel::setUploading(bool busy) {
    TERVALANE_ASSERT_MAIN_THREAD();
    setBusyFlag(uploading_, busy);
}

void WorkspaceModel::setPreviewBusy(bool busy) {
    TERVALANE_ASSERT_MAIN_THREAD();
    setBusyFlag(previewBusy_, busy);
}

void WorkspaceModel::observeSharedActivity() {
    // Only changes reach here: the setters drop repeated values, and the
    // value at construction is never sent.
    QObject::connect(this, &WorkspaceModel::activityChanged, this,
                     &WorkspaceModel::notifySharedActivity);
}

// A child tells the root and its siblings, the root tells its children. The sender is left out.
void WorkspaceModel::notifySharedActivity() {
    WorkspaceModel& owner = root();
    if (&owner != this)
        emit owner.changed();
    for (const auto& [id, child] : owner.childWindows_)
        if (child.get() != this)
            emit child->changed();
}

} // namespace tervalane
