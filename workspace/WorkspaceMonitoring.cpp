#include "platform/qt/EventLoop.h"
#include "platform/qt/NetworkPathWatcher.h"
#include "platform/qt/SleepWatcher.h"
#include "workspace/WorkspaceModel.h"

// Each workspace subscribes to the process's sleep and network watchers for
// itself. A report is never handled inside the watcher's emit: it becomes a
// turn of this workspace's own, which is dropped with the workspace.

namespace tervalane {

void WorkspaceModel::setMonitoringSources(SleepWatcher* sleep, NetworkPathWatcher* network) {
    TERVALANE_ASSERT_MAIN_THREAD();
    sleepSource_ = sleep;
    pathSource_ = network;
}

void WorkspaceModel::startMonitoring() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (watching_)
        return;
    watching_ = true;
    SleepWatcher& sleep = sleepSource_ ? *sleepSource_ : SleepWatcher::shared();
    NetworkPathWatcher& path = pathSource_ ? *pathSource_ : NetworkPathWatcher::shared();
    observers_.push_back(connect(&sleep, &SleepWatcher::willSleep, this,
                                 [this](const std::shared_ptr<const SleepWatcher::Delay>& delay) {
                                     // The copy keeps the computer awake until this workspace
                                     // has asked its transfers to stop.
                                     postTo(this, [this, delay] {
                                         sleeping_ = true;
                                         emit changed();
                                         availabilityChanged();
                                     });
                                 }));
    observers_.push_back(connect(&sleep, &SleepWatcher::didWake, this, [this] {
        postTo(this, [this] {
            sleeping_ = false;
            emit changed();
            availabilityChanged();
        });
    }));
    observers_.push_back(
        connect(&path, &NetworkPathWatcher::pathReported, this, [this](bool satisfied) {
            postTo(this, [this, satisfied] { pathReported(satisfied); });
        }));
    // The monitor reports only when something happens, so a workspace that
    // starts later begins from the last report.
    if (const std::optional<bool> last = path.lastReport())
        postTo(this, [this, satisfied = *last] { pathReported(satisfied); });
}

void WorkspaceModel::pathReported(bool satisfied) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (online_ == satisfied)
        return;
    publish(online_, satisfied);
    notifySharedActivity();
    availabilityChanged();
}

void WorkspaceModel::stopMonitoring() {
    TERVALANE_ASSERT_MAIN_THREAD();
    for (const QMetaObject::Connection& observer : observers_)
        QObject::disconnect(observer);
    observers_.clear();
}

} // namespace tervalane
