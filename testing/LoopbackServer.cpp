/*
 * Holds what the loopback test servers share: the folder layout, starting a process and waiting
 * until it is reachable, and reading its log. There are two ways to start: launchOnFreePorts()
 * picks ports and passes them to the program through launch(), while launchAndReadPort() lets the
 * program pick and waits for its port file. Both judge readiness by really connecting, and both
 * report failure through failToStart(), which adds the end of the log.
 */
#include "testing/LoopbackServer.h"

#include "testing/LoopbackSocket.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tervalane::testing {
namespace {

// Generous for a loaded CI machine; a healthy server listens in milliseconds.
constexpr auto startLimit = std::chrono::seconds(15);
constexpr auto pollInterval = std::chrono::milliseconds(5);

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

// The initializers rely on the declaration order in the class: folder_ comes before the paths made
// from it, and root_ before remoteHome_, which starts as a copy of it.
LoopbackServer::LoopbackServer(ServerAccount account)
    : account_(std::move(account)), root_(folder_.file("root")),
      logPath_(folder_.file("server.log")), remoteHome_(root_) {
    std::filesystem::create_directory(root_);
}

std::size_t LoopbackServer::signIns() const {
    const std::string text = log();
    std::size_t count = 0;
    // The last mark lacks its first letter so that it matches both "Login successful" and "login
    // successful".
    for (const char* mark : {"Accepted publickey for", "Accepted password for",
                             "Accepted keyboard-interactive", "ogin successful"})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
            ++count;
    return count;
}

std::string LoopbackServer::remotePath(const std::string& relative) const {
    if (relative.empty())
        return remoteHome_;
    // Avoids a double slash: "a.txt" becomes "/a.txt" when the home is "/", and "/srv/a.txt" when
    // it is "/srv".
    return remoteHome_ == "/" ? "/" + relative : remoteHome_ + "/" + relative;
}

void LoopbackServer::failToStart(const std::string& what) const {
    std::string text = log();
    // Keeps only the last 4000 bytes, where the reason for a failure usually stands; a log of 5000
    // bytes loses its first 1000.
    if (text.size() > 4000)
        text = "…" + text.substr(text.size() - 4000);
    throw std::runtime_error(what + "; log " + logPath_ + ":\n" + text);
}

void LoopbackServer::launch(const std::vector<std::string>& argv, const std::vector<int>& ports) {
    process_ = std::make_unique<ChildProcess>(argv, logPath_);
    // One deadline covers all the ports together, it does not start again for each.
    auto deadline = std::chrono::steady_clock::now() + startLimit;
    for (int port : ports) {
        while (!acceptsConnections(port)) {
            // Checked on each pass, so a program that exits is reported at once instead of after
            // the full limit.
            if (!process_->running())
                failToStart(argv[0] + " exited before listening on port " + std::to_string(port));
            if (std::chrono::steady_clock::now() > deadline)
                failToStart(argv[0] + " did not listen on port " + std::to_string(port));
            std::this_thread::sleep_for(pollInterval);
        }
    }
}

std::vector<int> LoopbackServer::launchOnFreePorts(
    size_t count,
    const std::function<std::vector<std::string>(const std::vector<int>&)>& configure) {
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        std::vector<int> ports = freeLoopbackPorts(count);
        try {
            launch(configure(ports), ports);
            return ports;
        } catch (const std::runtime_error&) {
            // The failed process must be gone before the next attempt picks new ports. The third
            // failure is passed on to the caller. Errors thrown by configure() as
            // std::runtime_error are retried in the same way.
            process_.reset();
            if (attempt == attempts)
                throw;
        }
    }
}

int LoopbackServer::launchAndReadPort(const std::vector<std::string>& argv,
                                      const std::string& portFile) {
    process_ = std::make_unique<ChildProcess>(argv, logPath_);
    auto deadline = std::chrono::steady_clock::now() + startLimit;
    while (!std::filesystem::exists(portFile)) {
        if (!process_->running())
            failToStart(argv[0] + " exited before listening");
        if (std::chrono::steady_clock::now() > deadline)
            failToStart(argv[0] + " did not listen");
        std::this_thread::sleep_for(pollInterval);
    }
    // The program must have the number in the file by the time the file appears, because std::stoi
    // throws on text without one.
    int port = std::stoi(readTextFile(portFile));
    if (!acceptsConnections(port))
        failToStart(argv[0] + " wrote port " + std::to_string(port) + " but does not accept");
    return port;
}

std::vector<int> freeLoopbackPorts(size_t count) {
    // All sockets stay open until the last port is picked; closing each at once would let the
    // kernel hand out the same port twice.
    std::vector<LoopbackSocket> sockets;
    std::vector<int> ports;
    try {
        for (size_t i = 0; i < count; ++i) {
            sockets.push_back(bindLoopbackSocket(0));
            ports.push_back(sockets.back().port);
        }
    } catch (const std::runtime_error&) {
        for (const LoopbackSocket& open : sockets)
            close(open.descriptor);
        throw;
    }
    for (const LoopbackSocket& open : sockets)
        close(open.descriptor);
    return ports;
}

bool acceptsConnections(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address = loopback(port);
    // This is a real connection, closed right away, so the server sees a client that comes and
    // leaves without sending anything.
    bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return accepted;
}

} // namespace tervalane::testing
