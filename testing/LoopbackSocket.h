#pragma once

namespace tervalane::testing {

// A close-on-exec TCP socket bound to 127.0.0.1 at a port the kernel chose,
// listening when backlog is above 0. Throws std::runtime_error.
struct LoopbackSocket {
    int descriptor;
    int port;
};
LoopbackSocket bindLoopbackSocket(int backlog);

} // namespace tervalane::testing
