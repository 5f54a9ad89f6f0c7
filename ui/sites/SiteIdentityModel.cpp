/*
 * Reads the trusted SSH servers on a worker, publishes them through the workspace model and works
 * out from that shared list what one endpoint's section should say. Each reload() starts a read
 * under a fresh generation, and a read may change the loading and error fields only while its
 * generation is still current. No keys are cached here, so a list published from elsewhere reaches
 * the section through the workspace's changed signal.
 */
#include "ui/sites/SiteIdentityModel.h"

#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

SiteIdentityModel::SiteIdentityModel(WorkspaceModel& model, SSHHost endpoint,
                                     std::function<void()> manage)
    : model_(&model), endpoint_(std::move(endpoint)), manage_(std::move(manage)) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // The line follows whatever list another window publishes.
    QObject::connect(&model, &WorkspaceModel::changed, this, &SiteIdentityModel::changed);
}

void SiteIdentityModel::setEndpoint(SSHHost endpoint) {
    if (endpoint == endpoint_)
        return;
    endpoint_ = std::move(endpoint);
    reload();
}

std::vector<SSHHostKey> SiteIdentityModel::keys() const {
    if (!model_)
        return {};
    const auto& servers = model_->trustedServers();
    const auto found = std::ranges::find_if(
        servers, [&](const TrustedSSHServer& server) { return server.endpoint == endpoint_; });
    return found == servers.end() ? std::vector<SSHHostKey>{} : found->keys;
}

void SiteIdentityModel::setShowIssue(bool show) {
    if (show == showIssue_)
        return;
    showIssue_ = show;
    emit changed();
}

// An error outranks everything, and a single key already in the list outranks loading, so a reload
// keeps a known fingerprint in view instead of swapping it for the spinner. Two keys give loading
// during a read and needsReview after it.
SiteIdentityModel::State SiteIdentityModel::state() const {
    const std::size_t count = keys().size();
    if (issue_)
        return State::failed;
    if (count == 1)
        return State::oneKey;
    if (loading_)
        return State::loading;
    return count >= 2 ? State::needsReview : State::noKey;
}

void SiteIdentityModel::reload() {
    TERVALANE_ASSERT_MAIN_THREAD();
    generation_ = Uuid::random();
    loading_ = true;
    issue_.reset();
    showIssue_ = false;
    emit changed();
    read(generation_);
}

// Cancels nothing: the new generation makes a running read fail its comparison, so it leaves the
// section's fields alone.
void SiteIdentityModel::stop() {
    generation_ = Uuid::random();
}

void SiteIdentityModel::manage() const {
    if (manage_)
        manage_();
}

QCoro::Task<> SiteIdentityModel::read(Uuid generation) {
    // Either object may be destroyed while the worker runs, so both are held as guarded pointers
    // and tested again after the await, before a member is touched.
    const QPointer<SiteIdentityModel> self(this);
    const QPointer<WorkspaceModel> model = model_;
    if (!model)
        co_return;
    std::vector<TrustedSSHServer> servers;
    try {
        // Bound to the workspace, not the section: the list is published
        // even when the section is gone by then.
        auto loaded = onWorker(model.data(), model->storeCalls(),
                               [store = model->store()] { return store->trustedSSHServers(); });
        servers = co_await loaded;
    } catch (...) {
        if (self && generation == generation_) {
            issue_ = failureText(std::current_exception()) +
                     "\n\nCheck Tervalane’s local storage, then reopen Sites or Manage Trusted "
                     "Servers. No trust settings were changed.";
            loading_ = false;
            emit changed();
        }
        co_return;
    }
    if (model)
        model->setTrustedServers(std::move(servers));
    if (self && generation == generation_) {
        loading_ = false;
        emit changed();
    }
}

} // namespace tervalane
