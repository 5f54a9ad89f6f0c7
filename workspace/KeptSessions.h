#pragma once

#include "transport/CancellationToken.h"
#include "transport/Connection.h"

#include <QObject>
#include <chrono>
#include <cstddef>
#include <cstdint>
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
        std::uint64_t serial;
    };
    static std::string key(const Connection& connection);
    void drop(const std::string& server, std::uint64_t serial);

    TimerSource& timers_;
    // Context of the idle timers: gone with the shelf.
    std::unique_ptr<QObject> timerContext_ = std::make_unique<QObject>();
    std::map<std::string, std::vector<Kept>> kept_;
    std::uint64_t nextSerial_ = 0;
};

} // namespace tervalane
