/*
 * Holds the process's one installed MainThread in an atomic pointer, which threads may read while
 * another installs or clears it.
 */
#include "platform/MainThread.h"

#include <atomic>

namespace tervalane {

namespace {

std::atomic<MainThread*> current{nullptr};

} // namespace

void MainThread::install(MainThread* mainThread) {
    current.store(mainThread);
}

MainThread* MainThread::installed() {
    return current.load();
}

bool MainThread::isCurrentThread() {
    // Loaded once, so the null test and the call use the same pointer even if install runs in
    // between.
    const MainThread* mainThread = current.load();
    return mainThread && mainThread->isCurrent();
}

} // namespace tervalane
