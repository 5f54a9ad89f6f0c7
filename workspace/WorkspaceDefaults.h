#pragma once

#include "kit/HalvexPreferences.h"
#include "platform/PreferenceDomain.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QThreadPool>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tervalane {

// The workspaces' user defaults on the application's shared domain. Reads go
// through the kit's typed store. A write is visible to every reader at once
// and reaches the file on one writer thread, in the order written, so a
// setter never waits for the disk.
//
// Main thread only; the root makes it and its children share it.
class WorkspaceDefaults {
public:
    WorkspaceDefaults();
    // Waits for the writes still running.
    ~WorkspaceDefaults();
    WorkspaceDefaults(const WorkspaceDefaults&) = delete;
    WorkspaceDefaults& operator=(const WorkspaceDefaults&) = delete;

    std::optional<halvex::HalvexPreferenceValue> object(const std::string& key);
    // The platform's readings: false and 0 when absent.
    bool boolValue(const std::string& key);
    std::int64_t integer(const std::string& key);

    void write(const std::string& key, halvex::HalvexPreferenceValue value);
    // Written, flushed and verified before it returns: for a flag that must be
    // on disk before anything else happens. False when it could not be.
    bool writeNow(const std::string& key, halvex::HalvexPreferenceValue value);
    // Removes the key the way write() stores one.
    void remove(const std::string& key);
    // Ends when every write asked for before has reached the file (or failed).
    QCoro::Task<> written(QObject* context);

private:
    std::shared_ptr<halvex::HalvexPreferences> preferences_;
    // The same instance the preferences use; a change staged here is seen by
    // every reader of the process before it is flushed.
    std::shared_ptr<platform::PreferenceDomain> domain_;
    QThreadPool writes_;
};

} // namespace tervalane
