/*
 * Runs changes to the recent connections one after another on the root workspace: each task awaits
 * the one before it, does its store call on a worker and then publishes the resulting list.
 */
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "workspace/WorkspaceModel.h"

namespace tervalane {

namespace {

using RecentList = std::vector<RecentEndpoint>;

} // namespace

WorkspaceModel::RecentChange
WorkspaceModel::queueRecentChange(std::optional<Connection> remembering) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_)
        return transferOwner_->queueRecentChange(std::move(remembering));
    // Counted when the change starts, so restoreQueue can tell that the list it read may be
    // outdated and leave it unpublished.
    ++recentChangesStarted_;
    std::optional<RecentChange> previous = recentUpdateTask_;
    recentUpdateTask_ = startTask<Outcome<RecentList>>(
        this,
        [this, previous = std::move(previous),
         remembering = std::move(remembering)]() -> QCoro::Task<Outcome<RecentList>> {
            // Whatever the previous change ended with, this one comes after it.
            if (previous)
                co_await *previous;
            std::exception_ptr failure;
            try {
                auto call =
                    onWorker(this, *storeCalls_, [store = store_, remembering = remembering] {
                        // A connection is remembered and the store returns the new list; without
                        // one, the recents are cleared and the list is empty.
                        if (remembering)
                            return store->rememberRecent(*remembering);
                        store->clearRecents();
                        return RecentList();
                    });
                RecentList list = co_await call;
                setRecentConnections(list);
                co_return list;
            } catch (...) {
                failure = std::current_exception();
            }
            // Wrapped: a bare exception_ptr would be taken as the task's own failure.
            co_return Outcome<RecentList>(failure);
        });
    // The caller gets the task that the next change will wait for.
    return *recentUpdateTask_;
}

} // namespace tervalane
