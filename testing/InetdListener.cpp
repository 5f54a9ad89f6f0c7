/*
 * Accepts connections on a set of loopback sockets and starts one ChildProcess for each from a
 * single background thread. The constructor already binds and listens, so clients can connect and
 * queue before serve() stores the command line and starts run(). The destructor writes a byte to
 * the wake pipe, which run() polls beside the listeners, and joins the thread before it touches
 * the sessions or closes a descriptor.
 */
#include "testing/InetdListener.h"

#include "testing/LoopbackSocket.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tervalane::testing {

InetdListener::InetdListener(size_t portCount) {
    if (pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    for (size_t i = 0; i < portCount; ++i) {
        const LoopbackSocket listener = bindLoopbackSocket(64);
        listeners_.push_back(listener.descriptor);
        ports_.push_back(listener.port);
    }
}

InetdListener::~InetdListener() {
    if (thread_.joinable()) {
        char stop = 0;
        while (write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    sessions_.clear(); // kills every session still running
    for (int fd : listeners_)
        close(fd);
    close(wake_[0]);
    close(wake_[1]);
}

void InetdListener::serve(std::vector<std::string> argv, std::string logPath) {
    // Set before the thread starts, so run() reads both members without a lock.
    argv_ = std::move(argv);
    logPath_ = std::move(logPath);
    thread_ = std::thread([this] { run(); });
}

void InetdListener::run() {
    std::vector<pollfd> fds;
    for (int fd : listeners_)
        fds.push_back({fd, POLLIN, 0});
    fds.push_back({wake_[0], POLLIN, 0});
    while (true) {
        // Wakes now and then to reap finished sessions.
        if (poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
            return;
        if (fds.back().revents != 0)
            return;
        std::erase_if(sessions_, [](const auto& session) { return !session->running(); });
        // The last entry is the wake pipe, not a listener: with two ports fds holds three entries
        // and i takes 0 and 1.
        for (size_t i = 0; i + 1 < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            int connection = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            try {
                sessions_.push_back(std::make_unique<ChildProcess>(argv_, logPath_, connection));
            } catch (const std::exception&) {
                // The client sees the connection close; the log stays as it was.
            }
            // Reached after a failed start too. While this copy stayed open, the client would not
            // see the stream end when its session exits.
            close(connection);
        }
    }
}

} // namespace tervalane::testing
