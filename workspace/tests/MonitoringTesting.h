#pragma once

#include "platform/qt/NetworkPathWatcher.h"
#include "platform/qt/SleepWatcher.h"
#include "workspace/WorkspaceModel.h"

#include <QString>
#include <memory>
#include <string>

namespace tervalane::testing {

// Watchers a test drives itself: a network path fed by report(), and a sleep
// watcher on a bus that is not there, whose signals the test emits.
struct InjectedSources {
    explicit InjectedSources(const std::string& folder)
        : sleep(QString::fromStdString("unix:path=" + folder + "/no-bus")) {}

    void watch(WorkspaceModel& workspace) {
        workspace.setMonitoringSources(&sleep, &path);
        workspace.startMonitoring();
    }
    void willSleep() { emit sleep.willSleep(nullptr); }
    void didWake() { emit sleep.didWake(); }

    SleepWatcher sleep;
    NetworkPathWatcher path;
};

} // namespace tervalane::testing
