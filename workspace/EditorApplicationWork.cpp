/*
 * Supplies the pool that perform() queues work on, created on first use, never destroyed, keeping
 * its thread when idle.
 */
#include "workspace/EditorApplicationWork.h"

namespace tervalane {

QThreadPool& EditorApplicationWork::pool() {
    static QThreadPool* editorAccess = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
        return pool;
    }();
    return *editorAccess;
}

} // namespace tervalane
