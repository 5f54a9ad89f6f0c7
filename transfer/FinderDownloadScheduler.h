#pragma once

#include "platform/Uuid.h"
#include "platform/qt/TimerSource.h"
#include "transfer/FinderDownload.h"
#include "transfer/FinderDownloadRequest.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"

#include <QObject>
#include <QThreadPool>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervalane {

// The reasons callers give when they stop file-manager downloads.
namespace FinderDownloadReason {
inline constexpr std::string_view cancelledByUser = "Cancelled by user.";
inline constexpr std::string_view cancelledBeforeStart = "Cancelled before the download started.";
inline constexpr std::string_view queuePaused = "The transfer queue was paused.";
inline constexpr std::string_view quitting = "Tervalane is quitting.";
inline constexpr std::string_view sleeping = "The computer went to sleep.";
inline constexpr std::string_view networkLost = "The network connection was lost.";
} // namespace FinderDownloadReason

// Runs the downloads the file manager asks for by drags, beside the saved
// queue and within its limits: the dispatcher starts them with launchNext.
// They live only in memory, never resume, and every request's completion is
// called exactly once: by reject, by cancelling it while queued, or when its
// run ends. Main thread only; runs execute on a worker pool and their
// results come back in a later turn.
class FinderDownloadScheduler : public QObject {
    Q_OBJECT

public:
    using CanStart = std::function<bool(const Connection&)>;
    using MakeToken = std::function<std::shared_ptr<CancellationToken>()>;
    // The work of one run on a pool thread; throws to fail it.
    using Run =
        std::function<void(FinderDownloadRequest&, const std::shared_ptr<CancellationToken>&)>;

    // run: the request's own run() when not given.
    explicit FinderDownloadScheduler(TimerSource& timers, QThreadPool& pool = defaultPool(),
                                     Run run = {}, QObject* parent = nullptr);
    // Completes what is still queued with cancelled; running requests are
    // completed when their runs end.
    ~FinderDownloadScheduler() override;

    static QThreadPool& defaultPool();

    // In order of arrival.
    const std::vector<FinderDownload>& rows() const;
    // Queued and running requests together.
    std::size_t requestCount() const;
    std::size_t runningCount() const;

    // Queues the request as a new row. Another request with an id already
    // shown is completed with cancelled at once.
    void enqueue(std::shared_ptr<FinderDownloadRequest> request);
    // Shows the request as failed with error and completes it with error;
    // under an id already shown, like enqueue.
    void reject(std::shared_ptr<FinderDownloadRequest> request, std::exception_ptr error);
    // Starts the first queued request whose server canStart allows, with a
    // token from makeToken; whether one started.
    bool launchNext(const CanStart& canStart, const MakeToken& makeToken);
    // Running requests whose host equals host, ignoring letter case and dots
    // at either end.
    int activeCount(std::string_view host) const;
    void cancel(const Uuid& id, std::string_view reason);
    // Queued ones first.
    void cancelAll(bool queued, bool active, std::string_view reason);
    // Removes completed and cancelled rows.
    void clearFinished();
    // Removes the finished rows of id unless it is queued or running.
    void removeHistory(const Uuid& id);

signals:
    // After every change of the rows.
    void changed();
    // A request ended; error only for the failed state.
    void finished(const Connection& connection, FinderDownload::State state,
                  std::exception_ptr error);

private:
    struct Worker {
        std::shared_ptr<FinderDownloadRequest> request;
        std::shared_ptr<CancellationToken> token;
        // What the 250 ms samples are scheduled on; going, it stops them.
        std::unique_ptr<QObject> monitor;
        std::optional<std::string> cancellationReason;
        double previousTime = 0;
        std::int64_t previousDownloaded = 0;
    };

    FinderDownload* rowOf(const Uuid& id);
    // Whether a row has the request's id; a different request under that id
    // is completed with cancelled.
    bool refusesDuplicate(const std::shared_ptr<FinderDownloadRequest>& request);
    void start(const std::shared_ptr<FinderDownloadRequest>& request,
               const std::shared_ptr<CancellationToken>& token);
    void scheduleSample(const Uuid& id);
    void sample(const Uuid& id);
    void finish(const Uuid& id, std::exception_ptr error);

    TimerSource& timers_;
    QThreadPool& pool_;
    Run run_;
    std::vector<FinderDownload> rows_;
    std::map<Uuid, std::shared_ptr<FinderDownloadRequest>> pending_;
    std::map<Uuid, Worker> workers_;
};

} // namespace tervalane
