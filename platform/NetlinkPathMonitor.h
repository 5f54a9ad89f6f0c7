#pragma once

#include "platform/FileDescriptor.h"

#include <functional>
#include <thread>

namespace tervalane::platform {

// Watches the kernel's links, addresses and routes (IPv4 and IPv6) through
// an rtnetlink socket on a thread of its own, and reports whether the network
// path is usable (NetlinkPathState) after the initial dump and after every
// datagram of changes, also when the answer is the same. Reports run on the
// monitor's thread. Only messages from the kernel count. Without a routing
// socket there are no reports at all.
class NetlinkPathMonitor {
public:
    using Report = std::function<void(bool satisfied)>;

    explicit NetlinkPathMonitor(Report report);
    // Stops the thread; no report runs after it returns.
    ~NetlinkPathMonitor();
    NetlinkPathMonitor(const NetlinkPathMonitor&) = delete;
    NetlinkPathMonitor& operator=(const NetlinkPathMonitor&) = delete;

private:
    void run();

    Report report_;
    FileDescriptor socket_;
    // Written once by the destructor to end the thread's wait.
    FileDescriptor stop_;
    std::thread thread_;
};

} // namespace tervalane::platform
