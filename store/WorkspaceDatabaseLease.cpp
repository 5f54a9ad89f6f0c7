#include "store/WorkspaceDatabaseLease.h"

#include "platform/FileSystem.h"
#include "store/StoreFailure.h"

#include <map>
#include <mutex>
#include <sys/stat.h>
#include <system_error>

namespace tervalane {

namespace {

struct Held {
    platform::FileDescriptor descriptor;
    int references;
};

// The locks this process holds, by lock-file path. The mutex is held for the
// whole first open, fstat and flock, so two stores of this process never race
// to open a second descriptor for the same lock file. Never destroyed, so a
// store that outlives static destruction still finds it.
struct LeaseTable {
    std::mutex mutex;
    std::map<std::string, Held> held;
};

LeaseTable& leases() {
    static auto* table = new LeaseTable;
    return *table;
}

std::string resolved(const std::string& directory) {
    try {
        return platform::realPath(directory);
    } catch (const std::system_error&) {
        throw StoreFailure(StoreFailure::Case::database);
    }
}

} // namespace

WorkspaceDatabaseLease::WorkspaceDatabaseLease(const std::string& directory)
    : directory_(resolved(directory)), path_(directory_ + "/Workspace.lock") {
    LeaseTable& table = leases();
    std::lock_guard lock(table.mutex);
    if (auto found = table.held.find(path_); found != table.held.end()) {
        ++found->second.references;
        return;
    }
    platform::FileDescriptor descriptor;
    try {
        descriptor = platform::openOrCreateNoFollow(path_, 0600);
    } catch (const std::system_error&) {
        throw StoreFailure(StoreFailure::Case::database);
    }
    // A second link would let another path name the same lock, so two
    // workspaces could share it or a planted name could take it over.
    struct stat status;
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1)
        throw StoreFailure(StoreFailure::Case::database);
    platform::LockOutcome outcome;
    try {
        outcome = platform::tryLockExclusive(descriptor);
    } catch (const std::system_error&) {
        throw StoreFailure(StoreFailure::Case::database);
    }
    if (outcome == platform::LockOutcome::heldElsewhere)
        throw StoreFailure(StoreFailure::Case::workspaceInUse);
    table.held.emplace(path_, Held{std::move(descriptor), 1});
}

WorkspaceDatabaseLease::~WorkspaceDatabaseLease() {
    LeaseTable& table = leases();
    std::lock_guard lock(table.mutex);
    auto found = table.held.find(path_);
    if (found == table.held.end())
        return;
    if (found->second.references == 1)
        table.held.erase(found);
    else
        --found->second.references;
}

} // namespace tervalane
