#include "platform/qt/NetworkPathWatcher.h"

#include "platform/NetlinkPathMonitor.h"
#include "platform/qt/EventLoop.h"

#include <QCoreApplication>
#include <QPointer>

namespace tervalane {

NetworkPathWatcher::NetworkPathWatcher(QObject* parent) : QObject(parent) {}

NetworkPathWatcher::~NetworkPathWatcher() {
    // Joins the monitor's thread while this object can still take its posts.
    monitor_.reset();
}

NetworkPathWatcher& NetworkPathWatcher::shared() {
    TERVALANE_ASSERT_MAIN_THREAD();
    static QPointer<NetworkPathWatcher> watcher;
    if (!watcher) {
        watcher = new NetworkPathWatcher(QCoreApplication::instance());
        // The monitor's thread only posts; the watcher outlives no post, as
        // a post to a deleted object is dropped.
        watcher->monitor_ = std::make_unique<platform::NetlinkPathMonitor>(
            [target = watcher.data()](bool satisfied) {
                postTo(target, [target, satisfied] { target->report(satisfied); });
            });
    }
    return *watcher;
}

void NetworkPathWatcher::report(bool satisfied) {
    TERVALANE_ASSERT_MAIN_THREAD();
    lastReport_ = satisfied;
    emit pathReported(satisfied);
}

} // namespace tervalane
