#include "workspace/KeptSessions.h"

#include "platform/qt/EventLoop.h"
#include "platform/qt/TimerSource.h"

namespace tervalane {

KeptSessions::KeptSessions(TimerSource& timers) : timers_(timers) {}

std::string KeptSessions::key(const Connection& connection) {
    return connection.origin() + "\n" + connection.username();
}

void KeptSessions::keep(const Connection& connection, CancellationToken& finished) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (finished.isCancelled())
        return;
    auto holder = CancellationToken::make();
    if (!holder->takeSession(finished))
        return;
    const std::string server = key(connection);
    std::vector<Kept>& sessions = kept_[server];
    // The oldest goes first; its token closes it on a thread of its own.
    if (sessions.size() >= perServer)
        sessions.erase(sessions.begin());
    const std::uint64_t serial = nextSerial_++;
    sessions.push_back({std::move(holder), serial});
    timers_.schedule(idleLimit, timerContext_.get(),
                     [this, server, serial] { drop(server, serial); });
}

void KeptSessions::lend(const Connection& connection, CancellationToken& fresh) {
    TERVALANE_ASSERT_MAIN_THREAD();
    auto found = kept_.find(key(connection));
    if (found == kept_.end())
        return;
    fresh.takeSession(*found->second.back().holder);
    found->second.pop_back();
    if (found->second.empty())
        kept_.erase(found);
}

void KeptSessions::clear() {
    TERVALANE_ASSERT_MAIN_THREAD();
    kept_.clear();
}

std::size_t KeptSessions::count() const {
    std::size_t total = 0;
    for (const auto& [server, sessions] : kept_)
        total += sessions.size();
    return total;
}

void KeptSessions::drop(const std::string& server, std::uint64_t serial) {
    auto found = kept_.find(server);
    if (found == kept_.end())
        return;
    std::erase_if(found->second, [&](const Kept& kept) { return kept.serial == serial; });
    if (found->second.empty())
        kept_.erase(found);
}

} // namespace tervalane
