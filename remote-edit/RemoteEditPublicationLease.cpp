#include "remote-edit/RemoteEditPublicationLease.h"

#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditPublicationFailure.h"

#include <mutex>
#include <set>

namespace tervalane {

namespace {

struct HeldKeys {
    std::mutex mutex;
    std::set<RemoteEditPublicationLease::Key> held;
};

HeldKeys& heldKeys() {
    static HeldKeys keys;
    return keys;
}

} // namespace

// A constructor that throws leaves no object, so a refused attempt has
// nothing to release and can never free the holder's key.
RemoteEditPublicationLease::RemoteEditPublicationLease(const std::string& database,
                                                       const RemoteEdit& edit)
    : key_{database, std::string(edit.kind()), edit.id()} {
    HeldKeys& keys = heldKeys();
    std::lock_guard lock(keys.mutex);
    if (!keys.held.insert(key_).second)
        throw RemoteEditPublicationFailure(RemoteEditPublicationFailure::Case::busy);
}

RemoteEditPublicationLease::~RemoteEditPublicationLease() {
    HeldKeys& keys = heldKeys();
    std::lock_guard lock(keys.mutex);
    keys.held.erase(key_);
}

} // namespace tervalane
