#pragma once

#include "testing/ChildProcess.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tervalane::testing {

// Listens on free ports of 127.0.0.1 and runs a program for every
// connection with the connection as its stdin and stdout, the way inetd
// does. A server run like this starts each session afresh and never keeps
// a new client waiting for the previous session's end.
class InetdListener {
public:
    explicit InetdListener(size_t portCount);
    ~InetdListener();
    InetdListener(const InetdListener&) = delete;
    InetdListener& operator=(const InetdListener&) = delete;

    // Bound at construction: free for good, nobody else can take them.
    const std::vector<int>& ports() const { return ports_; }
    // Starts accepting; stderr of every session goes to the log.
    void serve(std::vector<std::string> argv, std::string logPath);

private:
    void run();

    std::vector<int> listeners_;
    std::vector<int> ports_;
    int wake_[2] = {-1, -1};
    std::vector<std::string> argv_;
    std::string logPath_;
    std::vector<std::unique_ptr<ChildProcess>> sessions_; // touched by the thread only
    std::thread thread_;
};

} // namespace tervalane::testing
