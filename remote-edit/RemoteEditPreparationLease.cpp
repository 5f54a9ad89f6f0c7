/*
 * Keeps one process-wide table of claims, guarded by a single mutex, with one entry for each lease
 * still held. The constructor builds its claim first, then searches and inserts under one lock, so
 * two threads cannot both find the file free. The destructor and release() take the entry out
 * again by the lease's random id.
 */
#include "remote-edit/RemoteEditPreparationLease.h"

#include "remote-edit/RemoteEditOpenFailure.h"
#include "store/TransferRecord.h"
#include "transport/Connection.h"
#include "transport/RemoteEntry.h"
#include "transport/RemotePath.h"

#include <map>
#include <mutex>
#include <vector>

namespace tervalane {

namespace {

struct Claim {
    std::string database;
    TransferRecord::Endpoint endpoint;
    RemotePath path;
    std::string fileID;
};

struct Claims {
    std::mutex mutex;
    std::map<Uuid, Claim> byLease;
};

Claims& claims() {
    static Claims table;
    return table;
}

RemotePath filePath(const RemotePath& parent, const RemoteEntry& entry) {
    std::vector<std::string> components = parent.components();
    components.push_back(entry.name());
    return RemotePath(std::move(components));
}

} // namespace

RemoteEditPreparationLease::RemoteEditPreparationLease(const std::string& database,
                                                       const RemoteEntry& entry,
                                                       const RemotePath& parent,
                                                       const Connection& connection)
    : id_(Uuid::random()) {
    Claim claim{database, TransferRecord::Endpoint(connection), filePath(parent, entry),
                entry.id()};
    Claims& table = claims();
    std::lock_guard lock(table.mutex);
    // Endpoints are compared through matches(), not by an ordered key, so the claims are walked
    // one by one.
    for (const auto& [lease, held] : table.byLease)
        if (held.database == claim.database && held.endpoint.matches(connection) &&
            held.path == claim.path && held.fileID == claim.fileID)
            throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::preparing);
    table.byLease.emplace(id_, std::move(claim));
}

RemoteEditPreparationLease::~RemoteEditPreparationLease() {
    release();
}

void RemoteEditPreparationLease::release() {
    Claims& table = claims();
    std::lock_guard lock(table.mutex);
    // Tested and cleared under the table's mutex, so the destructor after an explicit release
    // finds nothing left to erase.
    if (held_) {
        table.byLease.erase(id_);
        held_ = false;
    }
}

} // namespace tervalane
