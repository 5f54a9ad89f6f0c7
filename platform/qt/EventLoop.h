#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <utility>

// The main thread (the GUI thread) on Qt's event loop, and the hand-off to it.
// Main-thread models run there only; work reaches them as events posted to
// their event loop, never inline inside another caller's stack, and never
// through a nested loop.
namespace tervalane {

inline bool onMainThread() {
    auto* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// Main-thread models call this at every entry point.
#define TERVALANE_ASSERT_MAIN_THREAD()                                                             \
    Q_ASSERT_X(::tervalane::onMainThread(), Q_FUNC_INFO, "not on the main thread")

// Runs work on context's thread in a later turn of its event loop; dropped
// when context is gone by then.
template <class Work> void postTo(QObject* context, Work&& work) {
    QMetaObject::invokeMethod(context, std::forward<Work>(work), Qt::QueuedConnection);
}

} // namespace tervalane
