#include "transfer/FinderTransferPools.h"

namespace tervalane::FinderTransferPools {

namespace {

QThreadPool& pool(int threads, const char* name) {
    auto* made = new QThreadPool;
    made->setMaxThreadCount(threads);
    made->setObjectName(name);
    return *made;
}

} // namespace

// Never destroyed: a task still running at exit must not be waited for.
QThreadPool& writes() {
    static QThreadPool& writes = pool(1, "com.halvexsw.Tervalane.promises");
    return writes;
}

QThreadPool& exports() {
    static QThreadPool& exports = pool(8, "com.halvexsw.Tervalane.finder-downloads");
    return exports;
}

} // namespace tervalane::FinderTransferPools
