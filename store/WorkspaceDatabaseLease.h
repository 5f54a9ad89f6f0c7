#pragma once

#include <string>

namespace tervalane {

// Holds the workspace lock file "Workspace.lock" of one folder with an exclusive
// flock, so a second process cannot use the same workspace. Leases of one
// process on the same folder share one descriptor by reference count; the lock
// is released when the last of them goes. The lock file itself is never deleted.
class WorkspaceDatabaseLease {
public:
    // Throws StoreFailure: workspaceInUse when another process holds the lock,
    // database when the lock file cannot be opened, is not a regular file with
    // exactly one link (a symbolic link is never followed), or flock fails.
    explicit WorkspaceDatabaseLease(const std::string& directory);
    ~WorkspaceDatabaseLease();
    WorkspaceDatabaseLease(const WorkspaceDatabaseLease&) = delete;
    WorkspaceDatabaseLease& operator=(const WorkspaceDatabaseLease&) = delete;

    // The workspace folder with its symbolic links resolved.
    const std::string& directory() const { return directory_; }
    const std::string& path() const { return path_; }

private:
    std::string directory_;
    std::string path_;
};

} // namespace tervalane
