#pragma once

#include <functional>

namespace tervalane {

// The hand-off to the thread that runs the user interface. The application
// installs one over its event loop at start-up; engine code asks it whether a
// caller is on that thread (which must never block) and posts work to it.
class MainThread {
public:
    virtual ~MainThread() = default;

    virtual bool isCurrent() const = 0;
    // Runs the task later on the main thread, never inline.
    virtual void post(std::function<void()> task) = 0;

    // One per process; the caller keeps it alive while installed, and
    // uninstalls it with nullptr before it goes away.
    static void install(MainThread* mainThread);
    static MainThread* installed();
    // False while none is installed: without an event loop no thread is the
    // one that must not block.
    static bool isCurrentThread();
};

} // namespace tervalane
