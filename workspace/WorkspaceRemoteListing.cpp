/*
 * Lists a server folder on a worker and applies the result to the remote pane. requestRemote
 * cancels the listing before it and stamps the new one with a fresh generation; runRemoteListing
 * waits for the rows and drops a result whose generation is no longer current; applyRemote commits
 * the rest or reports the failure. An initial request also installs its connection as a new
 * session, and may first park the active one. A completion may destroy the workspace, so members
 * are touched after one only when a QPointer shows it is still there.
 */
#include "platform/qt/EventLoop.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <QCoreApplication>
#include <algorithm>

namespace tervalane {

namespace {

// The pointer must not be null, as std::rethrow_exception requires. applyRemote asks only when no
// listing came, which is when runRemoteListing caught a failure.
bool isHostKeyMismatch(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TervalaneError& failure) {
        return failure.kind() == TervalaneError::Case::sshHostKeyMismatch;
    } catch (...) {
        return false;
    }
}

FileRow serverRow(const RemoteEntry& entry) {
    FileRow row(entry.id(), entry.name(), entry.kind(), entry.size(), entry.displayModifiedDate());
    // The whole entry stays with the row, because prepareRemotePaste compares it with the target
    // it is given.
    row.remoteEntry = entry;
    return row;
}

} // namespace

void WorkspaceModel::requestRemote(std::optional<RemotePath> path, Connection connection,
                                   bool initial, bool follow, std::optional<Navigation> navigation,
                                   ConnectionAttempt::Completion completion) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // During an attempt only its own listing runs.
    if (!initial && connectionAttempt_)
        return;
    if (listingToken_)
        listingToken_->cancel();
    listingToken_ = CancellationToken::make(0);
    // Cancelling alone is not enough: the older listing may have finished already and be waiting
    // to resume. The new generation makes its result stale.
    remoteGeneration_ = Uuid::random();
    setRemoteBusy(true);
    runRemoteListing(this, RemoteRequest{std::move(path), std::move(connection), listingToken_,
                                         remoteGeneration_, initial, follow, navigation,
                                         std::move(completion)});
}

QCoro::Task<> WorkspaceModel::runRemoteListing(QPointer<WorkspaceModel> workspace,
                                               RemoteRequest request) {
    std::optional<RemoteListing> listing;
    std::exception_ptr failure;
    try {
        // Tied to the application, not the workspace: an attempt's completion
        // hears of a workspace that went away meanwhile.
        auto call = workspace->worker().run(QCoreApplication::instance(), [path = request.path,
                                                                           connection =
                                                                               request.connection,
                                                                           token = request.token] {
            const CurlTransport transport;
            // Without a path the server is first asked for the login folder, and the path found
            // there becomes the pane's path.
            RemoteListing result{path ? *path : transport.loginDirectory(connection, *token), {}};
            for (const RemoteEntry& entry :
                 transport.list(result.path, connection, *token, true, false))
                result.rows.push_back(serverRow(entry));
            return result;
        });
        listing = co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    // A stale result must leave the busy flag and listingToken_ alone, since they now belong to
    // the newer request. Only an initial request's completion is told, with a cancellation.
    if (!workspace || workspace->remoteGeneration_ != request.generation) {
        if (request.initial && request.completion)
            request.completion(
                std::make_exception_ptr(TervalaneError(TervalaneError::Case::cancelled)));
        co_return;
    }
    workspace->applyRemote(std::move(request), std::move(listing), failure);
}

// Either listing or failure is set. A failed listing that does not disconnect leaves the path,
// rows and selection as they were.
void WorkspaceModel::applyRemote(RemoteRequest request, std::optional<RemoteListing> listing,
                                 std::exception_ptr failure) {
    setRemoteBusy(false);
    listingToken_.reset();
    if (!listing) {
        log(ConnectionEvent::Action::listingFailed, request.connection, failure);
        // A failed first listing gives up the added session. On a later listing a changed host key
        // ends the connection, while other failures keep it.
        if (request.initial)
            addingSession_ = false;
        else if (isHostKeyMismatch(failure))
            disconnect();
        // A completion takes over the report; setError is used only when there is none.
        if (request.completion) {
            QPointer<WorkspaceModel> self(this);
            request.completion(failure);
            if (!self)
                return;
        } else {
            setError(failureText(failure));
        }
        root().releaseClosedWorkspaces();
        return;
    }
    bool committed = true;
    if (request.initial) {
        if (addingSession_) {
            // With 7 reserved sessions the new one still goes ahead; with 8 it is turned down, its
            // completion gets a cancellation, and the current connection and rows stay.
            if (reservedSessions() > 7) {
                addingSession_ = false;
                if (request.completion) {
                    QPointer<WorkspaceModel> self(this);
                    request.completion(
                        std::make_exception_ptr(TervalaneError(TervalaneError::Case::cancelled)));
                    if (!self)
                        return;
                }
                committed = false;
            } else if (std::optional<ParkedSession> active = captureSession()) {
                // The active session has to be parked before the block below overwrites its
                // connection and clears its history.
                otherSessions_.push_back(std::move(*active));
            }
        }
        if (committed) {
            addingSession_ = false;
            activeSessionID_ = Uuid::random();
            sessionGeneration_ = Uuid::random();
            // Both histories hold folders of the session before, so they must not carry over to
            // the new one.
            remoteBack_.clear();
            remoteForward_.clear();
            linkedRoots_.reset();
            log(ConnectionEvent::Action::connected, request.connection);
            connection_ = request.connection;
            focusedPane_ = Pane::remote;
        }
    }
    if (committed) {
        // Worked out before remotePath_ is replaced, because the test for following the navigation
        // further down needs the answer for the old path.
        const bool samePath = listing->path == remotePath_;
        if (samePath && !request.initial) {
            // Reloading the same folder keeps the selected rows that are still there: with a and b
            // selected and b and c listed, only b stays selected. A new folder or session clears
            // the selection and the filter.
            std::set<std::string> kept;
            for (const FileRow& row : listing->rows)
                if (remoteSelection_.contains(row.id()))
                    kept.insert(row.id());
            if (kept != remoteSelection_)
                remoteSelection_ = std::move(kept);
        } else {
            // Must run while remotePath_ still holds the folder being left, which it is handed
            // together with both histories.
            if (!samePath && request.navigation)
                commitNavigation(*request.navigation, remotePath_, remoteBack_, remoteForward_);
            remotePath_ = listing->path;
            remoteSelection_.clear();
            clearFilter(Pane::remote);
        }
        if (listing->rows != remoteRows_) {
            remoteRows_ = std::move(listing->rows);
            // The sorted and filtered listings are kept per pane and derive from the rows, so they
            // go whenever the rows change. An unchanged reload keeps them.
            sortedListings_.erase(Pane::remote);
            filteredListings_.erase(Pane::remote);
        }
        if (request.initial) {
            QPointer<WorkspaceModel> self(this);
            // queueRecentChange is called while the closure is built, so the change is queued at
            // once and the task only waits for its outcome. A failed save leaves the connection in
            // place and just sets a message.
            startTask<bool>(
                this,
                [self, recent = queueRecentChange(request.connection)]() -> QCoro::Task<bool> {
                    const Outcome<std::vector<RecentEndpoint>> saved = co_await recent;
                    if (self && !saved.succeeded())
                        self->setError(
                            "Connected, but the recent connection list could not be saved.");
                    co_return true;
                });
        } else if (!samePath && request.follow) {
            followNavigation(Pane::remote);
        }
        // Emitted before the completion, after which this object may no longer exist.
        emit changed();
        if (request.completion) {
            // A completion may close this workspace's window for good.
            QPointer<WorkspaceModel> self(this);
            request.completion(nullptr);
            if (!self)
                return;
        }
    } else {
        emit changed();
    }
    root().releaseClosedWorkspaces();
}

void WorkspaceModel::setRemoteBusy(bool busy) {
    setBusyFlag(remoteBusy_, busy);
}

// Drops the derived listings with the rows, or they would go on showing rows that are gone. The
// path stays and changed() is not emitted here.
void WorkspaceModel::clearRemoteRows() {
    remoteRows_.clear();
    remoteSelection_.clear();
    sortedListings_.erase(Pane::remote);
    filteredListings_.erase(Pane::remote);
}

} // namespace tervalane
