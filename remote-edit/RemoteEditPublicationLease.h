#pragma once

#include "platform/Uuid.h"

#include <string>

namespace tervalane {

class RemoteEdit;

// Lets one publication or local housekeeping operation of a record run at a
// time in this process. Held from construction until destruction; not
// re-entrant, so a second lease for the same record fails even on the same
// thread. Records of the two kinds, and records of two workspace databases,
// never conflict. Nothing is saved: a new process starts with no leases.
class RemoteEditPublicationLease {
public:
    // database: the workspace database's identity (SiteStore::databaseIdentity()).
    // RemoteEditPublicationFailure.busy while another lease holds the record;
    // that lease stays untouched.
    RemoteEditPublicationLease(const std::string& database, const RemoteEdit& edit);
    ~RemoteEditPublicationLease();
    RemoteEditPublicationLease(const RemoteEditPublicationLease&) = delete;
    RemoteEditPublicationLease& operator=(const RemoteEditPublicationLease&) = delete;

    struct Key {
        std::string database;
        std::string category;
        Uuid id;
        friend auto operator<=>(const Key&, const Key&) = default;
    };

private:
    Key key_;
};

} // namespace tervalane
