/*
 * Watches one folder with inotify from a background thread and calls a function when a matching
 * entry appears. The watch is set before the thread starts, so entries made once the constructor
 * returns are queued even if the thread has not run yet.
 */
#pragma once

#include <atomic>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace tervalane::testing {

// Runs action once, on a thread of its own, when an entry whose name begins
// with prefix is created in folder or moved into it.
class OnNewEntry {
public:
    OnNewEntry(const std::string& folder, std::string prefix, std::function<void()> action)
        : watch_(::inotify_init1(IN_CLOEXEC)) {
        ::inotify_add_watch(watch_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
        thread_ = std::jthread([this, prefix = std::move(prefix), action = std::move(action)] {
            alignas(inotify_event) char events[4096];
            pollfd ready{watch_, POLLIN, 0};
            // The 100 ms timeout brings the loop back to done_ in a quiet folder, so the
            // destructor's join does not wait for an event.
            while (!done_ && ::poll(&ready, 1, 100) >= 0) {
                if (!(ready.revents & POLLIN))
                    continue;
                const ssize_t length = ::read(watch_, events, sizeof events);
                for (ssize_t at = 0; at < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    if (event->len > 0 && std::string(event->name).starts_with(prefix)) {
                        action();
                        return;
                    }
                    // Events vary in length: len counts the name bytes that follow the fixed
                    // header.
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
        });
    }
    ~OnNewEntry() {
        done_ = true;
        thread_.join();
        ::close(watch_);
    }

private:
    int watch_;
    std::atomic<bool> done_ = false;
    std::jthread thread_;
};

} // namespace tervalane::testing
