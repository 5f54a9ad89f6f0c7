/*
 * Holds the state of the trusted servers window and carries its actions to the root workspace. The
 * list and the selection live in the workspace, while the confirmation target, the error and the
 * busy flag live here. load() reads the servers from the store on a worker and publishes them to
 * the workspace, and forget() has the workspace drop one server and then moves the selection. Both
 * go through coroutines that may outlast this object or the workspace. Listeners hear of either
 * side's changes through changed().
 */
#include "ui/trusted-servers/TrustedServersModel.h"

#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

TrustedServersModel::TrustedServersModel(WorkspaceModel& model) : model_(&model) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Passing the workspace's signal on is what tells listeners about a new list or selection;
    // read() emits nothing of its own on success.
    QObject::connect(&model, &WorkspaceModel::changed, this, &TrustedServersModel::changed);
}

WorkspaceModel* TrustedServersModel::workspace() const {
    return model_.data();
}

std::optional<TrustedSSHServer> TrustedServersModel::selected() const {
    if (!model_ || !model_->selectedTrustedSSHHost())
        return std::nullopt;
    const auto& servers = model_->trustedServers();
    const auto found = std::ranges::find_if(servers, [&](const TrustedSSHServer& server) {
        return server.endpoint == *model_->selectedTrustedSSHHost();
    });
    if (found == servers.end())
        return std::nullopt;
    return *found;
}

void TrustedServersModel::select(std::optional<SSHHost> endpoint) {
    if (model_ && model_->selectedTrustedSSHHost() != endpoint)
        model_->setSelectedTrustedSSHHost(std::move(endpoint));
}

void TrustedServersModel::confirmForget() {
    // The target is a copy, so a later change of selection does not change which server is being
    // confirmed.
    if (std::optional<TrustedSSHServer> server = selected()) {
        forgetTarget_ = std::move(server);
        emit changed();
    }
}

void TrustedServersModel::clearForgetTarget() {
    if (!forgetTarget_)
        return;
    forgetTarget_.reset();
    emit changed();
}

void TrustedServersModel::clearError() {
    if (!error_)
        return;
    error_.reset();
    emit changed();
}

void TrustedServersModel::load() {
    TERVALANE_ASSERT_MAIN_THREAD();
    read();
}

QCoro::Task<> TrustedServersModel::read() {
    // Either object can be destroyed during the await, so members are touched only after checking
    // self, and the workspace only after checking model. The servers are still published when only
    // this object is gone.
    const QPointer<TrustedServersModel> self(this);
    const QPointer<WorkspaceModel> model = model_;
    if (!model)
        co_return;
    std::vector<TrustedSSHServer> servers;
    try {
        // The job captures the store by value, so the worker thread does not reach through the
        // model.
        auto loaded = onWorker(model.data(), model->storeCalls(),
                               [store = model->store()] { return store->trustedSSHServers(); });
        servers = co_await loaded;
    } catch (...) {
        if (self) {
            errorTitle_ = "Couldn’t Load Trusted Servers";
            error_ = failureText(std::current_exception()) +
                     "\n\nCheck Tervalane’s local storage, then close and reopen this window.";
            emit changed();
        }
        co_return;
    }
    if (!model)
        co_return;
    // Both values are taken before the list is moved away below. A selection that already exists
    // is kept, even if it names no listed server.
    const bool pickFirst = !model->selectedTrustedSSHHost() && !servers.empty();
    std::optional<SSHHost> first;
    if (!servers.empty())
        first = servers.front().endpoint;
    model->setTrustedServers(std::move(servers));
    if (pickFirst)
        model->setSelectedTrustedSSHHost(first);
}

void TrustedServersModel::forget(TrustedSSHServer server) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (busy_ || !model_)
        return;
    // Set before run() starts, so a second forget() returns early until run() has ended.
    busy_ = true;
    emit changed();
    run(std::move(server));
}

QCoro::Task<> TrustedServersModel::run(TrustedSSHServer server) {
    const QPointer<TrustedServersModel> self(this);
    const QPointer<WorkspaceModel> model = model_;
    if (!model)
        co_return;
    std::exception_ptr failure;
    try {
        co_await model->forgetSSHServer(std::move(server));
    } catch (...) {
        failure = std::current_exception();
    }
    // The error is stored and busy_ cleared before the one signal, so listeners see both together.
    // The selection is left as it was.
    if (failure) {
        if (self) {
            errorTitle_ = "Couldn’t Forget Trusted Server";
            error_ = failureText(failure) +
                     "\n\nReview the server’s saved keys and passwords before trying again.";
            busy_ = false;
            emit changed();
        }
        co_return;
    }
    // With A and B listed and A forgotten, B becomes selected; with nothing left the selection is
    // emptied.
    if (model) {
        const auto& servers = model->trustedServers();
        model->setSelectedTrustedSSHHost(servers.empty() ? std::nullopt
                                                         : std::optional(servers.front().endpoint));
    }
    if (self) {
        busy_ = false;
        emit changed();
    }
}

std::string TrustedServersModel::twoKeyWarning() {
    return "Different fingerprints were saved for this server. Confirm its current key before "
           "reconnecting.";
}

std::string TrustedServersModel::confirmationTitle() {
    return "Forget the trusted key for this server?";
}

std::string TrustedServersModel::confirmationMessage(const TrustedSSHServer& server) {
    return "Tervalane will ask you to verify " + server.endpoint.address() +
           " again. Passwords saved for this SFTP server and key will be removed.";
}

} // namespace tervalane
