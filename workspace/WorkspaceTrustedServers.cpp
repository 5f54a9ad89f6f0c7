/*
 * Publishes saved sites and trusted SSH servers, and forgets a trusted server if nothing in the
 * window family is using it. The forget request goes to the root, which scans windows, downloads
 * and uploads, claims the host, and only then waits for the store. The fresh server list and sites
 * are published afterwards, and the claim is released on success and failure alike.
 */
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

// An endpoint that does not validate never matches.
bool usesServer(const TransferRecord::Endpoint& endpoint, const SSHHost& server) {
    // Endpoints of other protocols are not SSH servers and cannot match. An out-of-range port such
    // as 0 or 70000 is turned away before the host is looked at.
    if (endpoint.mode != TransferProtocol::sftp || endpoint.port < 1 || endpoint.port > 65535)
        return false;
    try {
        // The recorded host goes through validation first, so the comparison uses the validated
        // form and not the raw text.
        return Connection::validatedHost(endpoint.host, true) == server.host() &&
               endpoint.port == server.port();
    } catch (...) {
        return false;
    }
}

// A window uses the server if it is checking that host, is connected to it or has a parked session
// on it. A window with no connection that is still busy, for example with a preview, counts as
// using any server.
bool usesServer(const WorkspaceModel& workspace, const SSHHost& server) {
    if (workspace.reviewingSSHHost() == server)
        return true;
    if (workspace.connection() && server.matches(*workspace.connection()))
        return true;
    if (std::ranges::any_of(workspace.otherSessions(), [&](const ParkedSession& parked) {
            return server.matches(parked.connection);
        }))
        return true;
    // Work without a session may be for any server.
    return !workspace.connection() &&
           (workspace.changingFiles() || workspace.preparingTransfers() ||
            workspace.previewBusy() || workspace.uploading());
}

} // namespace

void WorkspaceModel::setSites(std::vector<SavedSite> sites) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(sites_, std::move(sites));
}

void WorkspaceModel::setTrustedServers(std::vector<TrustedSSHServer> servers) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(trustedServers_, std::move(servers));
}

void WorkspaceModel::setSelectedTrustedSSHHost(std::optional<SSHHost> host) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(selectedTrustedSSHHost_, std::move(host));
}

QCoro::Task<void> WorkspaceModel::forgetSSHServer(TrustedSSHServer server) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        co_await transferOwner_->forgetSSHServer(std::move(server));
        co_return;
    }
    // The scan and the claim below run in one turn, before anything waits.
    std::vector<QPointer<WorkspaceModel>> workspaces{this};
    // Held as QPointer because a child window can go away during the store calls. The scan runs
    // before any wait, while all of them still exist.
    for (const auto& [id, child] : childWindows_)
        workspaces.emplace_back(child.get());
    // Refers into the coroutine's own copy of the server, so it stays valid across the waits and
    // for the release at the end.
    const SSHHost& host = server.endpoint;
    const bool inUse =
        std::ranges::any_of(
            workspaces,
            [&](const QPointer<WorkspaceModel>& one) { return usesServer(*one, host); }) ||
        std::ranges::any_of(workers_,
                            [&](const auto& run) { return host.matches(run.second.connection); }) ||
        std::ranges::any_of(jobs_,
                            [&](const DownloadJob& job) {
                                // Finished rows do not hold a server. A queued one does, even
                                // before a worker exists, because it will need the server when it
                                // starts.
                                return (job.state == DownloadJob::State::queued ||
                                        job.state == DownloadJob::State::running) &&
                                       job.connection && host.matches(*job.connection);
                            }) ||
        std::ranges::any_of(interrupted_,
                            [&](const auto& entry) { return host.matches(entry.second); }) ||
        std::ranges::any_of(waitingUploads_,
                            [&](const auto& entry) { return host.matches(entry.second); }) ||
        std::ranges::any_of(uploads_, [&](const UploadBatch& batch) {
            // Only running batches are examined here; waiting ones were matched by their
            // connection just above. The recovery record stands in when a batch has no plan.
            if (!activeUploads_.contains(batch.id))
                return false;
            if (batch.plan)
                return usesServer(batch.plan->endpoint, host);
            return batch.recovery && usesServer(batch.recovery->endpoint, host);
        });
    // The host is claimed only if it is not in use, as || stops at the first true operand. A
    // failed insert means another call is already forgetting it; this throw lies outside the try
    // block, so it does not release that call's claim.
    if (inUse || !forgettingSSHHosts_.insert(host).second)
        throw StoreFailure(StoreFailure::Case::sshServerInUse);
    try {
        // Removal and rereading share one worker call, so the list that gets published was read
        // after the removal.
        auto forget = onWorker(this, *storeCalls_, [store = store_, server] {
            store->forgetSSHServer(server);
            return store->trustedSSHServers();
        });
        std::vector<TrustedSSHServer> trusted = co_await forget;
        setTrustedServers(std::move(trusted));
        for (const QPointer<WorkspaceModel>& workspace : workspaces) {
            auto read = onWorker(this, *storeCalls_, [store = store_] { return store->sites(); });
            std::vector<SavedSite> sites = co_await read;
            // Tested after the wait, since the window may have closed while its sites were being
            // read.
            if (workspace)
                workspace->setSites(std::move(sites));
        }
    } catch (...) {
        // Without this release the host would stay claimed, and each later attempt to forget it
        // would be refused as in use.
        forgettingSSHHosts_.erase(host);
        throw;
    }
    forgettingSSHHosts_.erase(host);
}

} // namespace tervalane
