/*
 * Connects curl to a listener that accepts but never sends a greeting, and expects curl to time
 * out after a single connection.
 */
#include "testing/SilentListener.h"

#include "SmokeClient.h"

#include <gtest/gtest.h>

namespace tervalane::testing {
namespace {

TEST(SilentListener, AcceptsAndLeavesTheClientWaitingForAGreeting) {
    SilentListener listener;
    // Overrides the 20 seconds set by curl().
    CommandResult result = curl({"--user", "tester:pw", "--max-time", "1"},
                                "ftp://127.0.0.1:" + std::to_string(listener.port()) + "/");
    EXPECT_EQ(result.exitCode, 28) << result.errors; // CURLE_OPERATION_TIMEDOUT
    EXPECT_EQ(listener.accepted(), 1u);
}

} // namespace
} // namespace tervalane::testing
