/*
 * Queues file-manager downloads, runs them on a thread pool and keeps a row for each until it is
 * cleared. A request waits in pending_ until launchNext() moves it to workers_ and hands it to the
 * pool; the pool thread posts the outcome back, and finish() settles the row. Enqueuing alone
 * starts nothing, so the owner has to call launchNext(). Cancelling a waiting request settles it
 * at once, while a running one is only signalled and settles in finish(). Slots may call back in
 * during a signal, so the maps and rows are brought up to date before each emit.
 */
#include "transfer/FinderDownloadScheduler.h"

#include "platform/AsciiCase.h"
#include "platform/qt/EventLoop.h"
#include "transfer/FinderTransferPools.h"
#include "transport/TervalaneError.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace tervalane {

namespace {

using State = FinderDownload::State;

constexpr auto samplingPeriod = std::chrono::milliseconds(250);
constexpr double fastestRate = 4611686018427387904.0; // 2^62

constexpr std::string_view waitingText = "Waiting to download to the file manager.";
constexpr std::string_view fileText = "Downloading to the file manager…";
constexpr std::string_view folderText = "Downloading and checking the folder for the file manager…";
constexpr std::string_view cancellingText = "Cancelling the file manager download…";
constexpr std::string_view completedText = "Downloaded to the file manager.";
constexpr std::string_view interruptedText = "The file manager download was interrupted.";
constexpr std::string_view restartText =
    "Drag the item to the file manager again to restart. File manager downloads cannot resume "
    "after their original request ends.";
constexpr std::string_view failedText =
    "The download requested by the file manager could not finish. Check the destination and "
    "drag the item again when the problem is resolved.";

std::exception_ptr cancelledError() {
    return std::make_exception_ptr(TervalaneError(TervalaneError::Case::cancelled));
}

// error must not be null, as std::rethrow_exception requires; finish() asks only after ruling out
// success.
bool isCancelledError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TervalaneError& failure) {
        return failure.kind() == TervalaneError::Case::cancelled;
    } catch (...) {
        return false;
    }
}

// Also needs a non-null error, which makes that a precondition of reject(). Something thrown that
// is not a std::exception gives an empty text.
std::string descriptionOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TervalaneError& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return {};
    }
}

std::string paragraphs(std::string_view first, std::string_view second) {
    return std::string(first) + "\n\n" + std::string(second);
}

// Makes hosts comparable by dropping outer dots and ASCII case: ".Example.COM." becomes
// "example.com". A host of dots only, or an empty one, becomes empty.
std::string comparableHost(std::string_view host) {
    const std::size_t first = host.find_first_not_of('.');
    if (first == std::string_view::npos)
        return {};
    host = host.substr(first, host.find_last_not_of('.') - first + 1);
    return ascii::lowercased(host);
}

FinderDownload rowFor(const FinderDownloadRequest& request, Date created) {
    FinderDownload row;
    row.id = request.id();
    row.created = created;
    const std::string& destination = request.destination();
    // "/home/a/report.pdf" gives "report.pdf". Without a slash rfind returns npos, npos + 1 wraps
    // to 0, and the whole string is the name.
    row.name = destination.substr(destination.rfind('/') + 1);
    row.site = request.connection().host();
    row.isDirectory = request.item().kind() == EntryKind::directory;
    if (!row.isDirectory)
        row.totalBytes = request.item().size();
    return row;
}

} // namespace

FinderDownloadScheduler::FinderDownloadScheduler(TimerSource& timers, QThreadPool& pool, Run run,
                                                 QObject* parent)
    : QObject(parent), timers_(timers), pool_(pool), run_(std::move(run)) {
    // Without a run of its own the scheduler uses the request's run(). A replacement has to throw
    // to report failure, because a normal return counts as success.
    if (!run_)
        run_ = [](FinderDownloadRequest& request, const std::shared_ptr<CancellationToken>& token) {
            request.run(token);
        };
}

// Only waiting requests are completed here. Running ones are completed by the callback their pool
// thread posts, which then finds the scheduler gone.
FinderDownloadScheduler::~FinderDownloadScheduler() {
    for (auto& [id, request] : pending_)
        request->complete(cancelledError());
}

QThreadPool& FinderDownloadScheduler::defaultPool() {
    return FinderTransferPools::exports();
}

const std::vector<FinderDownload>& FinderDownloadScheduler::rows() const {
    TERVALANE_ASSERT_MAIN_THREAD();
    return rows_;
}

std::size_t FinderDownloadScheduler::requestCount() const {
    TERVALANE_ASSERT_MAIN_THREAD();
    // A request is in at most one of the two maps, so the sum counts none twice.
    return pending_.size() + workers_.size();
}

std::size_t FinderDownloadScheduler::runningCount() const {
    TERVALANE_ASSERT_MAIN_THREAD();
    return workers_.size();
}

void FinderDownloadScheduler::enqueue(std::shared_ptr<FinderDownloadRequest> request) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (refusesDuplicate(request))
        return;
    FinderDownload row = rowFor(*request, timers_.now());
    row.detail = waitingText;
    rows_.push_back(std::move(row));
    pending_.emplace(request->id(), std::move(request));
    emit changed();
}

// The request never enters pending_, so it cannot be launched or cancelled; its row starts out as
// failed and its completion is called right away.
void FinderDownloadScheduler::reject(std::shared_ptr<FinderDownloadRequest> request,
                                     std::exception_ptr error) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (refusesDuplicate(request))
        return;
    FinderDownload row = rowFor(*request, timers_.now());
    row.state = State::failed;
    row.detail = paragraphs(descriptionOf(error), failedText);
    rows_.push_back(std::move(row));
    emit changed();
    request->complete(error);
    emit finished(request->connection(), State::failed, error);
}

bool FinderDownloadScheduler::launchNext(const CanStart& canStart, const MakeToken& makeToken) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Rows are in the order of arrival, so the oldest startable request wins. One that canStart
    // refuses is passed over, not waited for, and a later one on another connection can go first.
    for (FinderDownload& row : rows_) {
        if (row.state != State::queued)
            continue;
        const auto queued = pending_.find(row.id);
        if (queued == pending_.end() || !canStart(queued->second->connection()))
            continue;
        const std::shared_ptr<FinderDownloadRequest> request = queued->second;
        pending_.erase(queued);
        const std::shared_ptr<CancellationToken> token = makeToken();
        row.state = State::running;
        row.detail = row.isDirectory ? folderText : fileText;
        // The byte count starts at 0 and the clock at launch, so the first sample measures the
        // rate since launch.
        Worker worker{request,
                      token,
                      std::make_unique<QObject>(),
                      std::nullopt,
                      timers_.now().secondsSinceReferenceDate(),
                      0};
        workers_.emplace(request->id(), std::move(worker));
        scheduleSample(request->id());
        // A slot may change rows_ here, so row must not be used afterwards. If a slot cancels this
        // request, it is still started; the default run then throws cancelled and finish() settles
        // the row.
        emit changed();
        start(request, token);
        return true;
    }
    return false;
}

void FinderDownloadScheduler::start(const std::shared_ptr<FinderDownloadRequest>& request,
                                    const std::shared_ptr<CancellationToken>& token) {
    // The pool thread works on its own copy of run_ and never touches the scheduler. The QPointer
    // is only tested in the posted callback, so a scheduler destroyed during the run is noticed
    // and the request still hears its outcome.
    pool_.start([request, token, run = run_, scheduler = QPointer(this)] {
        std::exception_ptr error;
        try {
            run(*request, token);
        } catch (...) {
            error = std::current_exception();
        }
        postTo(QCoreApplication::instance(), [request, error, scheduler] {
            if (scheduler)
                scheduler->finish(request->id(), error);
            else
                request->complete(error);
        });
    });
}

int FinderDownloadScheduler::activeCount(std::string_view host) const {
    TERVALANE_ASSERT_MAIN_THREAD();
    const std::string wanted = comparableHost(host);
    return static_cast<int>(std::ranges::count_if(workers_, [&](const auto& entry) {
        return comparableHost(entry.second.request->connection().host()) == wanted;
    }));
}

void FinderDownloadScheduler::cancel(const Uuid& id, std::string_view reason) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (const auto running = workers_.find(id); running != workers_.end()) {
        Worker& worker = running->second;
        // The row stays running and the completion uncalled until finish(), which uses this reason
        // to tell a user's cancel from an interruption.
        worker.cancellationReason = std::string(reason);
        worker.request->cancel();
        worker.token->cancel();
        if (FinderDownload* row = rowOf(id))
            row->detail = cancellingText;
        emit changed();
        return;
    }
    const auto queued = pending_.find(id);
    if (queued == pending_.end())
        return;
    const std::shared_ptr<FinderDownloadRequest> request = queued->second;
    // Removed before any signal or completion, so a call back into the scheduler can no longer
    // launch or cancel it again.
    pending_.erase(queued);
    request->cancel();
    FinderDownload* row = rowOf(id);
    if (!row) {
        request->complete(cancelledError());
        return;
    }
    row->state = State::cancelled;
    row->detail = paragraphs(reason, restartText);
    emit changed();
    request->complete(cancelledError());
    emit finished(request->connection(), State::cancelled, nullptr);
}

void FinderDownloadScheduler::cancelAll(bool queued, bool active, std::string_view reason) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // The ids are collected first because cancel() emits changed(), and a slot may alter rows_ or
    // the maps. An id launched in the meantime is still found by cancel(), among the workers.
    std::vector<Uuid> ids;
    if (queued)
        for (const FinderDownload& row : rows_)
            if (pending_.contains(row.id))
                ids.push_back(row.id);
    if (active)
        for (const FinderDownload& row : rows_)
            if (workers_.contains(row.id))
                ids.push_back(row.id);
    // Copied because a slot run between two cancels could change the text that reason points into.
    const std::string kept(reason);
    for (const Uuid& id : ids)
        cancel(id, kept);
}

void FinderDownloadScheduler::clearFinished() {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Failed rows stay, so a problem is not swept away with the rest; removeHistory() takes them
    // out one at a time.
    std::erase_if(rows_, [](const FinderDownload& row) {
        return row.state == State::completed || row.state == State::cancelled;
    });
    emit changed();
}

void FinderDownloadScheduler::removeHistory(const Uuid& id) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // A row whose request is waiting or running must stay, as finish() and cancel() need it to
    // show the outcome.
    if (pending_.contains(id) || workers_.contains(id))
        return;
    std::erase_if(rows_, [&](const FinderDownload& row) {
        return row.id == id && (row.state == State::completed || row.state == State::cancelled ||
                                row.state == State::failed);
    });
    emit changed();
}

// The pointer goes into rows_ and is good only until the vector changes, so do not use it after an
// emit.
FinderDownload* FinderDownloadScheduler::rowOf(const Uuid& id) {
    const auto found =
        std::ranges::find_if(rows_, [&](const FinderDownload& row) { return row.id == id; });
    return found == rows_.end() ? nullptr : &*found;
}

bool FinderDownloadScheduler::refusesDuplicate(
    const std::shared_ptr<FinderDownloadRequest>& request) {
    const Uuid& id = request->id();
    // Rows outlive their requests, so an id stays taken after its download ends, until the row is
    // removed.
    if (std::ranges::none_of(rows_, [&](const FinderDownload& row) { return row.id == id; }))
        return false;
    const auto queued = pending_.find(id);
    const auto running = workers_.find(id);
    // Handing in the very request that is already waiting or running is ignored without completing
    // it, since its real outcome is still to come.
    const bool same = (queued != pending_.end() && queued->second == request) ||
                      (running != workers_.end() && running->second.request == request);
    // Another request under a known id would otherwise never hear back.
    if (!same)
        request->complete(cancelledError());
    return true;
}

void FinderDownloadScheduler::scheduleSample(const Uuid& id) {
    const auto running = workers_.find(id);
    if (running == workers_.end())
        return;
    // The worker's monitor is passed along as the timer's context object; it lives as long as the
    // worker. Each sample schedules the next one.
    timers_.schedule(samplingPeriod, running->second.monitor.get(), [this, id] { sample(id); });
}

void FinderDownloadScheduler::sample(const Uuid& id) {
    const auto running = workers_.find(id);
    FinderDownload* row = rowOf(id);
    if (running == workers_.end() || !row)
        return;
    Worker& worker = running->second;
    const double now = timers_.now().secondsSinceReferenceDate();
    const FinderDownloadProgress::Sample sampled = worker.request->progress().sample(*worker.token);
    const double elapsed = now - worker.previousTime;
    double rate = 0;
    // 500,000 more bytes after 0.25 s give 2,000,000 bytes per second. A count that fell gives 0,
    // as does a clock that stood still or went back. The upper bound keeps the conversion to
    // std::int64_t in range when elapsed is tiny.
    if (elapsed > 0)
        rate = std::min(static_cast<double>(std::max<std::int64_t>(
                            sampled.downloaded - worker.previousDownloaded, 0)) /
                            elapsed,
                        fastestRate);
    row->received = sampled.received;
    row->bytesPerSecond = static_cast<std::int64_t>(std::trunc(rate));
    worker.previousTime = now;
    worker.previousDownloaded = sampled.downloaded;
    scheduleSample(id);
    emit changed();
}

void FinderDownloadScheduler::finish(const Uuid& id, std::exception_ptr error) {
    TERVALANE_ASSERT_MAIN_THREAD();
    const auto running = workers_.find(id);
    if (running == workers_.end())
        return;
    // Taken out of workers_ before anything is emitted, so slots already see the free place and a
    // late sample finds no worker.
    Worker worker = std::move(running->second);
    workers_.erase(running);
    const std::shared_ptr<FinderDownloadRequest>& request = worker.request;
    FinderDownload* row = rowOf(id);
    if (!row) {
        // Its completion must still be called once.
        request->complete(cancelledError());
        return;
    }
    // One last reading picks up bytes that arrived after the latest periodic sample.
    row->received = request->progress().sample(*worker.token).received;
    row->bytesPerSecond = 0;
    // The order decides: a run that succeeded counts as completed even if a cancel came too late,
    // and after a requested cancel every error counts as cancelled, whatever was thrown.
    if (!error) {
        row->state = State::completed;
        row->destination = request->destination();
        row->detail = completedText;
    } else if (worker.cancellationReason) {
        row->state = State::cancelled;
        // No reason was recorded here, so the stop did not come through cancel() and the row calls
        // it an interruption.
        row->detail = paragraphs(*worker.cancellationReason, restartText);
    } else if (worker.token->isCancelled() || isCancelledError(error)) {
        row->state = State::cancelled;
        row->detail = paragraphs(interruptedText, restartText);
    } else {
        row->state = State::failed;
        row->detail = paragraphs(descriptionOf(error), failedText);
    }
    // Copied because a slot of changed() may remove the row.
    const State ended = row->state;
    emit changed();
    request->complete(error);
    // Listeners get an error only for a failure; a cancelled request's completion does receive its
    // error.
    emit finished(request->connection(), ended, ended == State::failed ? error : nullptr);
}

} // namespace tervalane
