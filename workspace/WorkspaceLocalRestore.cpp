/*
 * Reopens the remembered local folder as the root of the local pane, once per workspace, after
 * starting the load of the saved places if none was started. The store is asked on its own thread,
 * so after the wait the coroutine checks the window, the setting and the local generation again
 * and gives way to a folder opened meanwhile.
 */
#include "platform/ResolvedPath.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"
#include "store/SiteStore.h"
#include "workspace/WorkspaceModel.h"

#include <QCoreApplication>
#include <system_error>

namespace tervalane {

namespace {

const char* const restoreAccessText = "Choose your local folder again to restore access.";

} // namespace

QCoro::Task<void> WorkspaceModel::restoreFolderOnce() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (didRestoreFolder_)
        co_return;
    // Set before the first wait, so a second call made during it returns at once.
    didRestoreFolder_ = true;
    removeLeftoverPreviews();
    if (!root().didLoadLocalPlaces_)
        reloadSavedLocalPlaces();
    // Tested after the places were asked for, so they load even when the folder is not remembered.
    if (!root().rememberFolder_)
        co_return;
    const Uuid generation = localGeneration_;
    QPointer<WorkspaceModel> self(this);
    std::optional<std::string> restored;
    bool failed = false;
    try {
        auto call = onWorker(QCoreApplication::instance(), storeCalls(),
                             [store = store_] { return store->restoreFolder(); });
        restored = co_await call;
    } catch (...) {
        // Why the grant failed is not the user's business; choosing again is.
        failed = true;
    }
    if (!self)
        co_return;
    const bool wanted = !closedWindow_ && root().rememberFolder_ && localGeneration_ == generation;
    if (failed) {
        if (wanted)
            setError(restoreAccessText);
        co_return;
    }
    if (!restored || !wanted || localRoot_)
        co_return;
    localLease_ = *restored;
    try {
        localRoot_ = platform::resolvedPath(*restored);
    } catch (const std::system_error&) {
        // The grant proved a real folder; the listing reports what is there now.
        localRoot_ = *restored;
    }
    emit changed();
    listLocal(*localRoot_, true, std::nullopt, std::nullopt, {}, {});
}

} // namespace tervalane
