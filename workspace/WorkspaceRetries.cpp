/*
 * Decides whether a host has room for another transfer, and times automatic retries. Slots are
 * counted on the root workspace, so all workspaces under it share one limit, while scheduleRetry
 * and pauseRetry hand over to transferOwner_ when it is set. attempts_ counts the retries of an id
 * and retryTasks_ holds the function that cancels its pending wait. A wait that fires removes only
 * its retryTasks_ entry, so the count grows until clearRetry drops both.
 */
#include "platform/qt/EventLoop.h"
#include "transfer/core/TransferAdmission.h"
#include "transport/TervalaneError.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <chrono>

namespace tervalane {

namespace {

// Lower case without dots at either end: sites on one host share its slots.
std::string hostKey(std::string_view host) {
    const std::size_t first = host.find_first_not_of('.');
    if (first == std::string_view::npos)
        return {};
    // For ".Ab.c." the first other character is at 1 and the last at 4, so substr(1, 4) gives
    // "Ab.c" and the key is "ab.c".
    host = host.substr(first, host.find_last_not_of('.') - first + 1);
    std::string key(host);
    std::ranges::transform(key, key.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
    });
    return key;
}

} // namespace

bool WorkspaceModel::hasServerSlot(std::string_view host) const {
    TERVALANE_ASSERT_MAIN_THREAD();
    const WorkspaceModel& owner = root();
    const std::string key = hostKey(host);
    // A limited host gets one slot; otherwise the setting is held between 1 and 8, so 0 acts as 1
    // and 12 as 8.
    const std::int64_t limit =
        owner.limitedHosts_.contains(key) ? 1 : std::clamp<std::int64_t>(owner.perSiteLimit_, 1, 8);
    std::int64_t using_ = 0;
    for (const auto& [id, worker] : owner.workers_)
        if (hostKey(worker.connection.host()) == key)
            ++using_;
    if (owner.finderScheduler_)
        using_ += owner.finderScheduler_->activeCount(host);
    // destination.host is compared as it stands, so it must already be stored in the form hostKey
    // gives.
    for (const auto& [id, destination] : owner.uploadDestinations_)
        if (destination.host == key)
            ++using_;
    return using_ < limit;
}

std::int64_t WorkspaceModel::retryAttempts(const Uuid& id) const {
    auto found = root().attempts_.find(id);
    return found == root().attempts_.end() ? 0 : found->second;
}

// Returns the wait in seconds, or none when no retry was set up; the attempt count then stays as
// it was.
std::optional<std::int64_t> WorkspaceModel::scheduleRetry(const Uuid& id, const Connection& account,
                                                          const std::exception_ptr& error) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_)
        return transferOwner_->scheduleRetry(id, account, error);
    if (queuePaused_ || !error)
        return std::nullopt;
    const std::int64_t attempt = retryAttempts(id);
    std::optional<std::int64_t> delay;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        delay = TransferAdmission::retryDelay(failure, attempt, retryMaximum_);
        const auto* network = dynamic_cast<const TervalaneError*>(&failure);
        // After a 421 reply that allows a retry, hasServerSlot grants this host one transfer at a
        // time.
        if (delay && network && network->kind() == TervalaneError::Case::network &&
            network->serverReply() == 421)
            limitedHosts_.insert(hostKey(account.host()));
    } catch (...) {
    }
    if (!delay)
        return std::nullopt;
    log(ConnectionEvent::Action::retry, account, error);
    // The delay above used the old count: the first retry is worked out with 0 and stores 1.
    attempts_[id] = attempt + 1;

    // The retry's wait is tied to its own context: replacing or clearing the
    // entry deletes it, and the wait never fires.
    auto cancelled = std::make_shared<bool>(false);
    // deleteLater leaves the deletion to the event loop. The firing wait erases the entry that
    // holds this context, and a direct delete would destroy the object during its own callback.
    auto context =
        std::shared_ptr<QObject>(new QObject, [](QObject* object) { object->deleteLater(); });
    QPointer<WorkspaceModel> self(this);
    timers_->schedule(std::chrono::seconds(*delay), context.get(), [self, id, cancelled] {
        // As the context is deleted late, the wait can still fire after a cancel; the flag stops
        // it then.
        if (*cancelled || !self)
            return;
        self->retryTasks_.erase(id);
        self->pump();
    });
    retryTasks_.insert_or_assign(id, [cancelled, context]() mutable {
        *cancelled = true;
        context.reset();
    });
    return delay;
}

void WorkspaceModel::clearRetry(const Uuid& id) {
    auto found = retryTasks_.find(id);
    if (found != retryTasks_.end()) {
        // Moved out and erased first, so the map no longer holds the entry while its function
        // runs.
        std::function<void()> cancel = std::move(found->second);
        retryTasks_.erase(found);
        cancel();
    }
    attempts_.erase(id);
}

// Only a queued download or upload changes state; for others just the wait and the count are
// cleared. With preserveIntent the transfer queue is not told of the pause.
void WorkspaceModel::pauseRetry(const Uuid& id, bool preserveIntent) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->pauseRetry(id, preserveIntent);
        return;
    }
    clearRetry(id);
    auto job = std::ranges::find_if(jobs_, [&](const DownloadJob& row) {
        return row.id() == id && row.state == DownloadJob::State::queued;
    });
    if (job != jobs_.end()) {
        if (!preserveIntent)
            transferQueue_->setIntent({{TransferQueueID::Direction::download, id}},
                                      TransferQueueIntent::paused, std::nullopt, std::nullopt);
        std::vector<DownloadJob> jobs = jobs_;
        // The position comes from an iterator into jobs_, so it must be taken before setJobs
        // replaces that list.
        DownloadJob& paused = jobs[std::size_t(job - jobs_.begin())];
        paused.state = DownloadJob::State::paused;
        paused.connection.reset();
        setJobs(std::move(jobs));
        return;
    }
    auto batch = std::ranges::find_if(
        uploads_, [&](const UploadBatch& row) { return row.id == id && row.state == "Queued"; });
    if (batch == uploads_.end())
        return;
    if (!preserveIntent)
        transferQueue_->setIntent({{TransferQueueID::Direction::upload, id}},
                                  TransferQueueIntent::paused, std::nullopt, std::nullopt);
    waitingUploads_.erase(id);
    std::vector<UploadBatch> uploads = uploads_;
    UploadBatch& paused = uploads[std::size_t(batch - uploads_.begin())];
    paused.state = "Needs Review";
    paused.details = "Automatic retry paused. Reconnect to the original site to resume.";
    setUploads(std::move(uploads));
}

} // namespace tervalane
