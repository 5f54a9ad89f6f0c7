/*
 * Starts, ends and withdraws connection attempts, and records SSH host keys. connect refuses early
 * when the workspace is busy or full, otherwise stores one attempt and passes its finish callback
 * to requestRemote. A new sessionGeneration_ at the start and end of an attempt separates its work
 * from what came before. cancelConnecting takes the attempt away first, so a late callback finds
 * nothing to clear.
 */
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "transport/TervalaneError.h"
#include "workspace/ConnectionAvailabilityError.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

std::exception_ptr cancelled() {
    return std::make_exception_ptr(TervalaneError(TervalaneError::Case::cancelled));
}

std::exception_ptr unavailable(ConnectionAvailabilityError::Case kind) {
    return std::make_exception_ptr(ConnectionAvailabilityError(kind));
}

} // namespace

void WorkspaceModel::connect(Connection connection, std::optional<RemotePath> start,
                             ConnectionAttempt::Completion completion) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // A refusal reaches the caller through the completion, before connect returns, and leaves the
    // workspace's state untouched.
    auto refuse = [&](std::exception_ptr why) {
        if (completion)
            completion(std::move(why));
    };
    if (connectionAttempt_)
        return refuse(cancelled());
    // Seven reserved sessions leave room for this one; at eight it is refused.
    if (wantsAdditionalSession_ && reservedSessions() >= 8)
        return refuse(unavailable(ConnectionAvailabilityError::Case::sessionLimit));
    if (changingFiles_ || preparingTransfers_)
        return refuse(unavailable(ConnectionAvailabilityError::Case::transfersPending));
    // Connecting without an additional session needs every workspace idle and no download queued
    // here. A workspace that wants its own session skips this test.
    if (!wantsAdditionalSession_ &&
        (!quiescent() || std::ranges::any_of(jobs_, [](const DownloadJob& job) {
            return job.state == DownloadJob::State::queued;
        })))
        return refuse(unavailable(ConnectionAvailabilityError::Case::transfersPending));

    addingSession_ = wantsAdditionalSession_;
    auto attempt = std::make_shared<ConnectionAttempt>(std::move(completion));
    // Stored before requestRemote is called, so finish recognises the attempt even if the request
    // ends at once.
    connectionAttempt_ = attempt;
    sessionGeneration_ = Uuid::random();
    QPointer<WorkspaceModel> self(this);
    // Finishes the attempt whatever became of the workspace; a withdrawn
    // attempt's completion is already gone, so it is never called twice.
    auto finish = [self, attempt](std::exception_ptr error) {
        // Comparing the attempt itself keeps an old callback from clearing a newer attempt started
        // after a cancel.
        if (self && self->connectionAttempt_ == attempt) {
            self->connectionAttempt_.reset();
            self->sessionGeneration_ = Uuid::random();
        }
        attempt->finish(std::move(error));
    };
    requestRemote(std::move(start), std::move(connection), true, true, std::nullopt,
                  std::move(finish));
}

void WorkspaceModel::cancelConnecting() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!connectionAttempt_)
        return;
    // Taken out before anything else, so code that runs during the clean-up already sees no
    // attempt under way.
    std::shared_ptr<ConnectionAttempt> attempt = std::move(connectionAttempt_);
    connectionAttempt_.reset();
    sessionGeneration_ = Uuid::random();
    if (listingToken_)
        listingToken_->cancel();
    listingToken_.reset();
    // A listing that was started earlier holds the old value and no longer equals the current one.
    remoteGeneration_ = Uuid::random();
    setRemoteBusy(false);
    addingSession_ = false;
    // Called last, when all state is reset, so a completion that calls connect again is not
    // refused because of this attempt.
    attempt->finish(cancelled());
}

bool WorkspaceModel::quiescent() const {
    const WorkspaceModel& owner = root();
    if (!owner.workspaceIdle())
        return false;
    return std::ranges::all_of(owner.childWindows_,
                               [](const auto& child) { return child.second->workspaceIdle(); });
}

void WorkspaceModel::beginSSHReview(const SSHHost& host) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // A review of a host whose trust is being removed would race with that removal, so it throws
    // and no review is set.
    if (root().forgettingSSHHosts_.contains(host))
        throw StoreFailure(StoreFailure::Case::sshTrustChanged);
    setReviewingSSHHost(host);
}

void WorkspaceModel::setReviewingSSHHost(std::optional<SSHHost> host) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(reviewingSSHHost_, std::move(host));
}

QCoro::Task<void> WorkspaceModel::rememberSSHKey(SSHHostKey key, SSHHost host) {
    TERVALANE_ASSERT_MAIN_THREAD();
    QPointer<WorkspaceModel> owner(&root());
    // One worker call saves the key and reads the whole list back, so the list set on the root
    // already reflects the new key.
    auto remember = onWorker(owner.data(), storeCalls(), [store = store_, key, host] {
        store->rememberSSHKey(key, host);
        return store->trustedSSHServers();
    });
    std::vector<TrustedSSHServer> trusted = co_await remember;
    owner->setTrustedServers(std::move(trusted));
}

} // namespace tervalane
