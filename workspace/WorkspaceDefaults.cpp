/*
 * Reads settings through one shared preferences object and writes them to the application's
 * domain. A write changes the domain on the calling thread and leaves the synchronize call to a
 * pool thread.
 */
#include "workspace/WorkspaceDefaults.h"

#include "platform/qt/WorkerCall.h"

namespace tervalane {

WorkspaceDefaults::WorkspaceDefaults()
    : preferences_(std::make_shared<halvex::HalvexPreferences>(
          platform::PreferenceDomain::applicationIdentifier)),
      domain_(platform::PreferenceDomain::open(platform::PreferenceDomain::applicationIdentifier)) {
    // A single thread keeps the synchronize calls in order, and written relies on that.
    writes_.setMaxThreadCount(1);
}

WorkspaceDefaults::~WorkspaceDefaults() {
    // Waits for queued synchronize calls, so settings changed just before the end are not dropped.
    writes_.waitForDone();
}

std::optional<halvex::HalvexPreferenceValue> WorkspaceDefaults::object(const std::string& key) {
    return preferences_->object(key);
}

bool WorkspaceDefaults::boolValue(const std::string& key) {
    return preferences_->boolValue(key, false);
}

std::int64_t WorkspaceDefaults::integer(const std::string& key) {
    return preferences_->integer(key, 0);
}

void WorkspaceDefaults::write(const std::string& key, halvex::HalvexPreferenceValue value) {
    try {
        domain_->set(key, std::move(value));
    } catch (const platform::PropertyListError&) {
        // A setting's value always fits a property list; nothing to report.
        return;
    }
    writes_.start([preferences = preferences_] { preferences->synchronize(); });
}

void WorkspaceDefaults::remove(const std::string& key) {
    domain_->remove(key);
    writes_.start([preferences = preferences_] { preferences->synchronize(); });
}

// Runs on the calling thread and returns the result, for a caller that must know whether the value
// was stored.
bool WorkspaceDefaults::writeNow(const std::string& key, halvex::HalvexPreferenceValue value) {
    return preferences_->set(key, std::move(value));
}

QCoro::Task<> WorkspaceDefaults::written(QObject* context) {
    // An empty job queued behind the earlier ones: when it has run, they have finished.
    auto call = onWorker(context, writes_, [] { return true; });
    co_await call;
}

} // namespace tervalane
