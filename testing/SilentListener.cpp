/*
 * Accepts connections on a background thread and keeps them open, unanswered, until destruction.
 * The thread polls both the listening socket and a pipe, and the destructor writes a byte to that
 * pipe to end the loop. The mutex guards the descriptor list shared by the thread and accepted().
 */
#include "testing/SilentListener.h"

#include "testing/LoopbackSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tervalane::testing {

SilentListener::SilentListener() {
    const LoopbackSocket listener = bindLoopbackSocket(64);
    if (pipe2(wake_, O_CLOEXEC) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed by hand.
        close(listener.descriptor);
        throw std::runtime_error("pipe failed");
    }
    listener_ = listener.descriptor;
    port_ = listener.port;
    // Started last, because run() reads listener_ and wake_ at once.
    thread_ = std::thread([this] { run(); });
}

SilentListener::~SilentListener() {
    char stop = 0;
    while (write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    // After the join nobody else touches the descriptors, so they can be closed without the lock.
    thread_.join();
    for (int fd : connections_)
        close(fd);
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

size_t SilentListener::accepted() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

void SilentListener::run() {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (true) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before accepting, so a stop wins over a pending connection.
        if (fds[1].revents != 0)
            return;
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            std::lock_guard lock(mutex_);
            connections_.push_back(connection);
        }
    }
}

} // namespace tervalane::testing
