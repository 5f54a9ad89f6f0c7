#pragma once

#include <mutex>
#include <thread>
#include <vector>

namespace tervalane::testing {

// Listens on 127.0.0.1 at a free port, accepts every connection and never
// sends or reads a byte: the server that leaves a client waiting for its
// greeting until a timeout strikes.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    static constexpr const char* host = "127.0.0.1";
    int port() const { return port_; }
    // Connections accepted so far.
    size_t accepted() const;

private:
    void run();

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<int> connections_;
    std::thread thread_;
};

} // namespace tervalane::testing
