#include "platform/NetlinkPathMonitor.h"
#include "testing/ChildProcess.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

// Runs as root of a private network namespace (CTest starts it under
// unshare --net --map-root-user), where the test makes and breaks a veth
// pair and the kernel reports each step.

namespace tervalane::platform {
namespace {

class Reports {
public:
    NetlinkPathMonitor::Report sink() {
        return [this](bool satisfied) {
            std::lock_guard lock(mutex_);
            seen_.push_back(satisfied);
            arrived_.notify_all();
        };
    }
    // Waits until the latest report is wanted and at least one came after `after`.
    bool settlesOn(bool wanted, std::size_t after) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return seen_.size() > after && seen_.back() == wanted; });
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }
    std::vector<bool> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<bool> seen_;
};

void ip(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testing::runRequiredCommand(argv, "ip");
}

TEST(NetlinkPathMonitorInNamespace, FollowsAVethPairUpAndDown) {
    Reports reports;
    NetlinkPathMonitor monitor(reports.sink());
    // Only a loopback interface, down.
    ASSERT_TRUE(reports.settlesOn(false, 0));

    // Loopback up with its addresses counts for nothing.
    std::size_t before = reports.count();
    ip({"link", "set", "lo", "up"});
    ASSERT_TRUE(reports.settlesOn(false, before));

    before = reports.count();
    ip({"link", "add", "tvl0", "type", "veth", "peer", "name", "tvl1"});
    ip({"address", "add", "192.0.2.1/24", "dev", "tvl0"});
    ip({"link", "set", "tvl0", "up"});
    ip({"link", "set", "tvl1", "up"});
    ASSERT_TRUE(reports.settlesOn(true, before)) << "the pair came up with a global address";

    // The peer down takes the carrier, so tvl0 no longer runs.
    before = reports.count();
    ip({"link", "set", "tvl1", "down"});
    ASSERT_TRUE(reports.settlesOn(false, before));

    before = reports.count();
    ip({"link", "set", "tvl1", "up"});
    ip({"route", "add", "default", "via", "192.0.2.2", "dev", "tvl0"});
    ASSERT_TRUE(reports.settlesOn(true, before));
    before = reports.count();
    ip({"address", "flush", "dev", "tvl0"});
    // The address goes, and with it the route through it.
    ASSERT_TRUE(reports.settlesOn(false, before));
}

} // namespace
} // namespace tervalane::platform
