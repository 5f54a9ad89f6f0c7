#pragma once

#include "platform/qt/WorkerCall.h"

#include <QThreadPool>

namespace tervalane {

// The one thread on which every blocking step of editor handling runs (entry
// lookups, reference checks, working-file checks before a launch), so those
// steps never overlap.
class EditorApplicationWork {
public:
    static QThreadPool& pool();

    // co_await perform(context, work): work runs once on that thread; the
    // caller goes on on the main thread with its result or exception.
    template <class Work> static auto perform(QObject* context, Work work) {
        return onWorker(context, pool(), std::move(work));
    }
};

} // namespace tervalane
