/*
 * Makes one loopback TCP socket on a port picked by the kernel and hands its descriptor to the
 * caller, who has to close it.
 */
#include "testing/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tervalane::testing {

LoopbackSocket bindLoopbackSocket(int backlog) {
    const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The order matters: the port stays 0 for bind, which makes the kernel choose one, and
    // getsockname then writes the chosen port into address.
    if (descriptor < 0 ||
        bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (backlog > 0 && listen(descriptor, backlog) != 0) ||
        getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (descriptor >= 0)
            close(descriptor);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    return {descriptor, ntohs(address.sin_port)};
}

} // namespace tervalane::testing
