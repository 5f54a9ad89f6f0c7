#pragma once

#include "platform/qt/WorkerCall.h"

#include <QObject>
#include <QThreadPool>

namespace tervalane {

// A workspace's queue for blocking listings and local folder reads: work of
// one queue runs concurrently, on threads shared by every workspace of the
// process, so releasing a workspace never waits for a listing it started;
// the result is dropped with the workspace.
class ListingQueue {
public:
    // co_await queue.run(context, work): work's result, or its exception, back
    // on the main thread; never resumed once context is gone.
    template <class Work> auto run(QObject* context, Work work) {
        return onWorker(context, threads(), std::move(work));
    }

private:
    // Lives until the process ends, so no workspace ever waits for it.
    static QThreadPool& threads();
};

} // namespace tervalane
