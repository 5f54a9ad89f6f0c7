/*
 * Keeps, for each session, the binding the store returns for its site, connection and password.
 * registerQueueConnection asks the store on a worker and files the answer under the session's id;
 * queueBinding later hands it out for the active session. Both compare accounts first, so a
 * binding is not given to a connection with another server, account or active-FTP setting.
 */
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>

namespace tervalane {

namespace {

// Same server and account, and the same active-FTP setting.
bool sameAccount(const Connection& a, const Connection& b) {
    return TransferRecord::Endpoint(a).matches(b) && a.activeFTP() == b.activeFTP();
}

} // namespace

QCoro::Task<> WorkspaceModel::registerQueueConnection(Connection connection, SavedSite site,
                                                      SecretText password, Uuid sessionID,
                                                      Uuid sessionGeneration) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Tested before and after the wait: the window may close, or the session may be switched or
    // get a new generation, while the store works.
    auto current = [&] {
        return !closedWindow_ && activeSessionID_ == sessionID &&
               sessionGeneration_ == sessionGeneration && connection_ &&
               sameAccount(connection, *connection_);
    };
    if (!current())
        co_return;
    std::optional<QueueResumeBinding> binding;
    try {
        // The password goes with the call and is wiped when the call ends.
        auto ask = onWorker(this, storeCalls(),
                            [store = store_, site, connection, password = std::move(password)] {
                                return store->queueBinding(site, connection, password.text());
                            });
        binding = co_await ask;
    } catch (...) {
        // A failed lookup also drops an earlier binding, so the session is left with none.
        queueSessionBindings_.erase(sessionID);
        co_return;
    }
    if (!current())
        co_return;
    // Forgets sessions that are neither active nor parked. The one being registered is active, as
    // current() has just confirmed.
    std::erase_if(queueSessionBindings_, [this](const auto& kept) {
        return kept.first != activeSessionID_ &&
               std::ranges::none_of(otherSessions_, [&](const ParkedSession& parked) {
                   return parked.id == kept.first;
               });
    });
    if (binding)
        queueSessionBindings_.insert_or_assign(sessionID, std::move(*binding));
    else
        queueSessionBindings_.erase(sessionID);
}

std::optional<QueueResumeBinding> WorkspaceModel::queueBinding(const Connection& account) const {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!connection_ || !sameAccount(account, *connection_))
        return std::nullopt;
    auto found = queueSessionBindings_.find(activeSessionID_);
    if (found == queueSessionBindings_.end() || !found->second.matches(account))
        return std::nullopt;
    return found->second;
}

} // namespace tervalane
