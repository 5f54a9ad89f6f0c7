#include "workspace/ListingQueue.h"

namespace tervalane {

QThreadPool& ListingQueue::threads() {
    // Never destroyed: a listing still blocked on a server at exit must not
    // hold the process up.
    static QThreadPool* pool = [] {
        auto* threads = new QThreadPool;
        threads->setObjectName("com.halvexsw.Tervalane.browser");
        return threads;
    }();
    return *pool;
}

} // namespace tervalane
