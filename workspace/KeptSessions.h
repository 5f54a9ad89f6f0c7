#pragma once

#include "platform/Date.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"

#include <QObject>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tervalane {

class TimerSource;

// Signed-in sessions that finished transfers left behind, handed to the next
// transfers to the same server so a folder of small files does not sign in
// once per file. A few per server at most; one idle for half a minute is
// closed. Main thread only.
class KeptSessions {
public:
    static constexpr std::size_t perServer = 8;
    static constexpr std::chrono::seconds idleLimit{30};

    explicit KeptSessions(TimerSource& timers);

    // Keeps the session of a token whose operations have all ended, unless
    // it was cancelled.
    void keep(const Connection& connection, CancellationToken& finished);
    // Gives a fresh token the session kept last for the connection's server
    // and account, if any.
    void lend(const Connection& connection, CancellationToken& fresh);
    // Closes every kept session (sleep, network loss, quitting).
    void clear();
    std::size_t count() const;

private:
    struct Kept {
        std::shared_ptr<CancellationToken> holder;
        Date keptAt;
    };
    static std::string key(const Connection& connection);
    // One timer at a time, due when the oldest kept session has been idle
    // for idleLimit: a timer per kept session would leave one waiting for
    // every file of a long run.
    void watchIdle();
    void dropIdle();

    TimerSource& timers_;
    // Context of the idle timer: gone with the shelf.
    std::unique_ptr<QObject> timerContext_ = std::make_unique<QObject>();
    std::map<std::string, std::vector<Kept>> kept_;
    bool watching_ = false;
};

} // namespace tervalane
