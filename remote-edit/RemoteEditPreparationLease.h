#pragma once

#include "platform/Uuid.h"

#include <string>

namespace tervalane {

class Connection;
class RemoteEntry;
class RemotePath;

// Lets one preparation of a working copy of a given server file run at a time
// in this process, so two windows opening the same file do not both download
// it. A claim names the database, the server account (as the endpoint matches
// connections), the file's full path and the entry's identity.
class RemoteEditPreparationLease {
public:
    // The path's own error (such as unsafeName) when parent and the entry's
    // name make no valid path, before anything is claimed;
    // RemoteEditOpenFailure.preparing while a matching claim exists.
    RemoteEditPreparationLease(const std::string& database, const RemoteEntry& entry,
                               const RemotePath& parent, const Connection& connection);
    ~RemoteEditPreparationLease();
    RemoteEditPreparationLease(const RemoteEditPreparationLease&) = delete;
    RemoteEditPreparationLease& operator=(const RemoteEditPreparationLease&) = delete;

    // Frees the claim; later calls do nothing.
    void release();

private:
    Uuid id_;
    bool held_ = true;
};

} // namespace tervalane
