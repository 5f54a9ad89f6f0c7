/*
 * Shelves signed-in sessions in one list per server and account, oldest first. keep appends at the
 * back and lend takes from the back, so the front has waited longest and is what a full list gives
 * up. One timer at a time, started by keep, drops the sessions that reach the idle limit and is
 * set again until the shelf is empty.
 */
#include "workspace/KeptSessions.h"

#include "platform/qt/EventLoop.h"
#include "platform/qt/TimerSource.h"

#include <algorithm>

namespace tervalane {

KeptSessions::KeptSessions(TimerSource& timers) : timers_(timers) {}

// The separator keeps the two parts distinct: "ab" with "c" and "a" with "bc" give different keys.
std::string KeptSessions::key(const Connection& connection) {
    return connection.origin() + "\n" + connection.username();
}

void KeptSessions::keep(const Connection& connection, CancellationToken& finished) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (finished.isCancelled())
        return;
    // The session is taken over before the shelf is touched, so a failed takeSession evicts
    // nothing.
    auto holder = CancellationToken::make();
    if (!holder->takeSession(finished))
        return;
    const std::string server = key(connection);
    std::vector<Kept>& sessions = kept_[server];
    // The oldest goes first; its token closes it on a thread of its own.
    if (sessions.size() >= perServer)
        sessions.erase(sessions.begin());
    sessions.push_back({std::move(holder), timers_.now()});
    watchIdle();
}

void KeptSessions::lend(const Connection& connection, CancellationToken& fresh) {
    TERVALANE_ASSERT_MAIN_THREAD();
    auto found = kept_.find(key(connection));
    if (found == kept_.end())
        return;
    // back() is valid because no empty list stays in the map: lend and dropIdle erase a list once
    // its last session goes.
    fresh.takeSession(*found->second.back().holder);
    found->second.pop_back();
    if (found->second.empty())
        kept_.erase(found);
}

void KeptSessions::clear() {
    TERVALANE_ASSERT_MAIN_THREAD();
    // A pending timer is left running; when it fires, it sets itself again only if sessions have
    // been kept since.
    kept_.clear();
}

std::size_t KeptSessions::count() const {
    std::size_t total = 0;
    for (const auto& [server, sessions] : kept_)
        total += sessions.size();
    return total;
}

void KeptSessions::watchIdle() {
    if (watching_ || kept_.empty())
        return;
    const double now = timers_.now().secondsSinceReferenceDate();
    double oldest = now;
    for (const auto& [server, sessions] : kept_)
        for (const Kept& kept : sessions)
            oldest = std::min(oldest, kept.keptAt.secondsSinceReferenceDate());
    // Rounded up so the timer is not due a fraction of a millisecond before the limit. If the
    // oldest was kept 12.5 seconds ago, 17500 ms remain.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        idleLimit - std::chrono::duration<double>(now - oldest));
    watching_ = true;
    timers_.schedule(std::max(left, std::chrono::milliseconds(0)), timerContext_.get(), [this] {
        // Cleared first, since watchIdle returns at once while it is set and later sessions would
        // go unwatched.
        watching_ = false;
        dropIdle();
        watchIdle();
    });
}

void KeptSessions::dropIdle() {
    const double now = timers_.now().secondsSinceReferenceDate();
    const double limit = std::chrono::duration<double>(idleLimit).count();
    for (auto server = kept_.begin(); server != kept_.end();) {
        std::erase_if(server->second, [&](const Kept& kept) {
            return now - kept.keptAt.secondsSinceReferenceDate() >= limit;
        });
        // erase returns the following element, so the loop moves on without using an invalidated
        // iterator.
        server = server->second.empty() ? kept_.erase(server) : std::next(server);
    }
}

} // namespace tervalane
