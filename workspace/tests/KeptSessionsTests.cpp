/*
 * Signs in to a test server, hands the sessions over to be kept and moves a manual clock to see
 * when they are closed. After each advance the main-thread driver is drained, so that work set off
 * by the timer has run before the counts are read.
 */
#include "testing/MainThreadDriver.h"
#include "testing/ManualTimerSource.h"
#include "testing/ServerConnection.h"
#include "transport/CurlTransport.h"
#include "workspace/KeptSessions.h"

#include <gtest/gtest.h>
#include <memory>

namespace tervalane {
namespace {

using namespace std::chrono_literals;

// A token that has signed in to the server and finished.
std::shared_ptr<CancellationToken> signedIn(const testing::ServerConnection& server) {
    auto token = CancellationToken::make();
    (void)CurlTransport().list(server.parent(), server.connection(), *token);
    return token;
}

TEST(KeptSessions, EachSessionIsClosedOnceIdleForTheLimitWithOneTimerWaiting) {
    testing::MainThreadDriver driver;
    testing::ManualTimerSource timers;
    const testing::ServerConnection server(testing::Server::openSsh);
    KeptSessions kept(timers);

    kept.keep(server.connection(), *signedIn(server));
    timers.advance(10s);
    driver.drain();
    kept.keep(server.connection(), *signedIn(server));
    kept.keep(server.connection(), *signedIn(server));
    ASSERT_EQ(kept.count(), 3u);
    EXPECT_EQ(timers.waiting(), 1u) << "one timer, not one per kept session";

    // The clock now stands at the limit: the first session has been idle that long, the two kept
    // at 10 s are 10 s short of it.
    timers.advance(KeptSessions::idleLimit - 10s);
    driver.drain();
    EXPECT_EQ(kept.count(), 2u) << "the first, idle for the limit, is closed";
    EXPECT_EQ(timers.waiting(), 1u);

    // A lent session is no longer kept; the one left goes at its own time.
    auto fresh = CancellationToken::make();
    kept.lend(server.connection(), *fresh);
    EXPECT_EQ(kept.count(), 1u);
    // One second short for the session that is left, so it must still be kept.
    timers.advance(9s);
    driver.drain();
    EXPECT_EQ(kept.count(), 1u);
    timers.advance(1s);
    driver.drain();
    EXPECT_EQ(kept.count(), 0u);
    EXPECT_EQ(timers.waiting(), 0u) << "nothing kept, nothing waits";
}

} // namespace
} // namespace tervalane
