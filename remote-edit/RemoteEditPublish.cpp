/*
 * Decides whether a publication may start, then hands the work to remoteEdit::Publication. Checks
 * that need only this object and the connection come first; the lease is taken next, and the
 * stored record is read and compared only under it.
 */
#include "platform/Bytes.h"
#include "remote-edit/Publication.h"
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditPublicationLease.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "transport/CancellationToken.h"
#include "transport/TervalaneError.h"

namespace tervalane {

namespace {

void throwIfCancelled(const CancellationToken& token) {
    if (token.isCancelled())
        throw TervalaneError(TervalaneError::Case::cancelled);
}

[[noreturn]] void editChanged() {
    throw StoreFailure(StoreFailure::Case::editChanged);
}

} // namespace

RemoteEdit RemoteEdit::publish(const std::optional<std::string>& as, const Connection& connection,
                               SiteStore& store, CancellationToken& token,
                               const PublicationObserver& observer) const {
    throwIfCancelled(token);
    if (!endpoint_.matches(connection))
        throw TervalaneError(TervalaneError::Case::invalidStage);
    // An upload replacement is published once.
    if (uploadReplacement.value_or(false) && finished)
        throw TervalaneError(TervalaneError::Case::invalidStage);
    const std::string database = store.databaseIdentity();
    // Held until the call ends, on every path, with the files opened below.
    const RemoteEditPublicationLease lease(database, *this);
    // Cancellation may have arrived while the identity was read and the lease taken, so it is
    // tested again before the store is read.
    throwIfCancelled(token);

    // Reading before the lease was held could return a state that another publication then
    // replaced.
    const std::optional<Bytes> payload = store.record(kind(), id_.text());
    if (!payload)
        editChanged();
    const RemoteEdit stored = nlohmann::ordered_json::parse(textView(*payload)).get<RemoteEdit>();
    if (!hasSameSavedState(stored))
        editChanged();
    // Runs after the comparison, so an outdated object is reported as editChanged rather than as a
    // lifecycle error.
    validateLifecycle();
    if (localOperation)
        throw RemoteEditManagementFailure(RemoteEditManagementFailure::Case::recoveryRequired);
    return remoteEdit::Publication(*this, as, connection, store, token, observer).run();
}

} // namespace tervalane
