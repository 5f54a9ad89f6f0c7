#include "testing/MainThreadDriver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace tervalane::testing {

MainThreadDriver::MainThreadDriver() {
    // A widget test's QApplication serves as well.
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    // A widget test makes its QApplication first; Qt allows one application.
    if (!QCoreApplication::instance()) {
        static QCoreApplication application(argc, argv);
    }
}

void MainThreadDriver::drain() {
    auto* dispatcher = QThread::currentThread()->eventDispatcher();
    while (dispatcher->processEvents(QEventLoop::AllEvents)) {
    }
}

bool MainThreadDriver::runUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Wakes the waiting loop now and then, so the deadline is looked at even
    // when no event arrives.
    QTimer wake;
    wake.start(20);
    auto* dispatcher = QThread::currentThread()->eventDispatcher();
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace tervalane::testing
