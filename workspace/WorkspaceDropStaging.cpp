#include "platform/StandardizedPath.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "transfer/core/DropInbox.h"
#include "transport/TervalaneError.h"
#include "workspace/PromiseReceiver.h"
#include "workspace/PromisedFileError.h"
#include "workspace/UploadDropRemoval.h"
#include "workspace/WorkspaceModel.h"

#include <QThreadPool>
#include <climits>
#include <cstdlib>

// Drop staging: the dropped items are copied into one local folder, the
// promised ones first into an inbox of their own. Completions are counted,
// one per promised file and one for all dropped items together; the last
// one finishes the drop: copies into a local folder stay and both panes are
// listed again, a remote drop becomes the pending drop offered for upload,
// unless anything failed or the session changed, when its folder goes.

namespace tervalane {

namespace {

// The path with its links resolved, or none when it cannot be resolved.
std::optional<std::string> resolved(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr)
        return std::nullopt;
    return std::string(buffer);
}

} // namespace

struct WorkspaceModel::DropStaging {
    // One promising program's files: the inbox they are written into, those
    // not yet delivered and those not yet processed.
    struct Reception {
        std::shared_ptr<PromiseReceiver> receiver;
        std::string inbox;
        std::size_t awaited;
        std::size_t unprocessed;
        // Counts deliveries, so a deadline knows whether one came since.
        std::uint64_t deliveries = 0;
    };

    std::size_t pending = 0;
    std::vector<std::string> received;
    bool failed = false;
    std::string local;
    std::optional<RemotePath> remote;
    std::optional<TransferRecord::Endpoint> endpoint;
    std::vector<std::shared_ptr<Reception>> receptions;

    static void succeed(WorkspaceModel& workspace, DropStaging& staging,
                        std::vector<std::string> copies) {
        if (staging.pending == 0)
            return;
        --staging.pending;
        staging.received.insert(staging.received.end(), copies.begin(), copies.end());
        if (staging.pending == 0)
            finish(workspace, staging);
    }

    static void fail(WorkspaceModel& workspace, DropStaging& staging, std::exception_ptr error) {
        if (staging.pending == 0)
            return;
        --staging.pending;
        staging.failed = true;
        if (!workspace.closedWindow_)
            workspace.setError(describe(error));
        if (staging.pending == 0)
            finish(workspace, staging);
    }

    static std::string describe(std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& thrown) {
            return thrown.what();
        }
    }

    static void finish(WorkspaceModel& workspace, DropStaging& staging) {
        workspace.setChangingFiles(false);
        if (staging.remote) {
            const std::optional<Connection>& connection = workspace.connection_;
            if (!workspace.closedWindow_ && !staging.failed && !staging.received.empty() &&
                connection && staging.endpoint->matches(*connection)) {
                workspace.discardDrop();
                workspace.setPendingDrop(FinderDrop{staging.local, staging.received,
                                                    *staging.remote, *staging.endpoint});
                workspace.presentUpload();
            } else {
                removeDropInbox(staging.local);
            }
        } else if (!workspace.closedWindow_) {
            workspace.refresh(Pane::local);
            workspace.refresh(Pane::remote);
        }
        workspace.pump();
    }

    static QCoro::Task<> copyItems(QPointer<WorkspaceModel> workspace,
                                   std::shared_ptr<DropStaging> staging,
                                   std::vector<std::string> items) {
        try {
            // Named, not a temporary of the co_await: GCC 12 destroys those twice.
            auto copying =
                onWorker(workspace.data(), *QThreadPool::globalInstance(),
                         [items, local = staging->local] { return DropInbox::copy(items, local); });
            std::vector<std::string> copies = co_await copying;
            succeed(*workspace, *staging, std::move(copies));
        } catch (...) {
            if (workspace)
                fail(*workspace, *staging, std::current_exception());
        }
    }

    // One delivered file into the destination; the reception's inbox goes
    // once all of its files were processed.
    static QCoro::Task<> stageDelivered(QPointer<WorkspaceModel> workspace,
                                        std::shared_ptr<DropStaging> staging,
                                        std::shared_ptr<Reception> reception, std::string path,
                                        std::exception_ptr error) {
        try {
            if (error)
                std::rethrow_exception(error);
            const TervalaneError unsafe(TervalaneError::Case::unsafeName);
            if (!path.starts_with('/'))
                throw unsafe;
            const std::string standardized = platform::standardizedPath(path);
            const std::size_t slash = standardized.rfind('/');
            const std::string parent = slash == 0 ? "/" : standardized.substr(0, slash);
            if (parent != platform::standardizedPath(reception->inbox) ||
                resolved(standardized) != standardized)
                throw unsafe;
            const std::string name = standardized.substr(slash + 1);
            RemotePath::validate(name);
            const std::string expected = platform::standardizedPath(staging->local + "/" + name);
            auto copying = onWorker(workspace.data(), *QThreadPool::globalInstance(),
                                    [standardized, local = staging->local] {
                                        return DropInbox::copy({standardized}, local);
                                    });
            std::vector<std::string> copies = co_await copying;
            if (copies.empty() || platform::standardizedPath(copies.front()) != expected)
                throw TervalaneError(TervalaneError::Case::invalidStage);
            succeed(*workspace, *staging, std::move(copies));
        } catch (...) {
            if (workspace)
                fail(*workspace, *staging, std::current_exception());
        }
        if (reception->unprocessed > 0 && --reception->unprocessed == 0)
            removeDropInbox(reception->inbox);
    }

    // Everything still awaited from the reception fails with error.
    static void abandon(WorkspaceModel& workspace, DropStaging& staging, Reception& reception,
                        std::exception_ptr error) {
        const std::size_t outstanding = reception.awaited;
        if (outstanding == 0)
            return;
        reception.awaited = 0;
        reception.unprocessed -= outstanding;
        if (reception.unprocessed == 0)
            removeDropInbox(reception.inbox);
        for (std::size_t file = 0; file < outstanding; ++file)
            fail(workspace, staging, error);
    }

    // A program silent for the whole deadline has its awaited files fail.
    // The deadline holds the run, so a program that lets go of its delivery
    // without calling it still ends the run.
    static void watch(WorkspaceModel& workspace, std::shared_ptr<DropStaging> staging,
                      std::shared_ptr<Reception> reception) {
        const std::uint64_t deliveries = reception->deliveries;
        workspace.timers_->schedule(promiseDeliveryDeadline, &workspace,
                                    [workspace = &workspace, staging, reception, deliveries] {
                                        if (reception->deliveries != deliveries)
                                            return;
                                        abandon(*workspace, *staging, *reception,
                                                std::make_exception_ptr(PromisedFileError(
                                                    PromisedFileError::Case::notDelivered)));
                                    });
    }

    static void deliver(QPointer<WorkspaceModel> workspace, std::shared_ptr<DropStaging> staging,
                        std::shared_ptr<Reception> reception, std::string path,
                        std::exception_ptr error) {
        // Late, after the deadline or the window's end: nothing waits for it.
        if (!workspace || reception->awaited == 0)
            return;
        --reception->awaited;
        ++reception->deliveries;
        if (reception->awaited > 0)
            watch(*workspace, staging, reception);
        stageDelivered(workspace, std::move(staging), std::move(reception), std::move(path), error);
    }
};

void WorkspaceModel::prepareDrop(const std::vector<std::string>& items,
                                 std::vector<PromisedFiles> promises, const std::string& local,
                                 std::optional<RemotePath> remote,
                                 std::optional<TransferRecord::Endpoint> endpoint) {
    TERVALANE_ASSERT_MAIN_THREAD();
    setChangingFiles(true);
    auto staging = std::make_shared<DropStaging>();
    staging->local = local;
    staging->remote = std::move(remote);
    staging->endpoint = std::move(endpoint);
    staging->pending = items.empty() ? 0 : 1;
    for (const PromisedFiles& promise : promises)
        staging->pending += promise.count;
    std::erase_if(dropStagings_, [](const auto& run) { return run.expired(); });
    dropStagings_.push_back(staging);

    const QPointer<WorkspaceModel> self(this);
    if (!items.empty())
        DropStaging::copyItems(self, staging, items);
    for (const PromisedFiles& promise : promises) {
        std::string inbox;
        try {
            inbox = DropInbox::create();
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            for (std::size_t file = 0; file < promise.count; ++file)
                DropStaging::fail(*this, *staging, error);
            continue;
        }
        auto reception = std::make_shared<DropStaging::Reception>(
            DropStaging::Reception{promise.receiver, inbox, promise.count, promise.count});
        staging->receptions.push_back(reception);
        DropStaging::watch(*this, staging, reception);
        // Weakly: the receiver is the reception's, and the deadline keeps
        // the run alive while files are awaited.
        promise.receiver->receive(
            inbox, [self, run = std::weak_ptr(staging), waiting = std::weak_ptr(reception)](
                       std::string path, std::exception_ptr error) {
                const std::shared_ptr<DropStaging> held = run.lock();
                const std::shared_ptr<DropStaging::Reception> heldReception = waiting.lock();
                if (held && heldReception)
                    DropStaging::deliver(self, held, heldReception, std::move(path), error);
            });
    }
}

void WorkspaceModel::endDropReceptions(std::exception_ptr error) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Copied first: a failure may finish a run and start another.
    const std::vector<std::weak_ptr<DropStaging>> runs = dropStagings_;
    for (const std::weak_ptr<DropStaging>& weak : runs)
        if (const std::shared_ptr<DropStaging> run = weak.lock())
            for (const std::shared_ptr<DropStaging::Reception>& reception : run->receptions)
                DropStaging::abandon(*this, *run, *reception, error);
}

} // namespace tervalane
