#include "platform/qt/EventLoop.h"
#include "workspace/WorkspaceModel.h"

// The transfer dispatch members that the workspace core calls. Each forwards
// to the root; the root's halves are filled in by the dispatch work.

namespace tervalane {

void WorkspaceModel::pump() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->pump();
        return;
    }
    releaseClosedWorkspaces();
    // To be filled by the dispatcher: start queued work within the limits.
}

void WorkspaceModel::pauseRetry(const Uuid& id, bool preserveIntent) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (transferOwner_) {
        transferOwner_->pauseRetry(id, preserveIntent);
        return;
    }
    // To be filled by retries: cancel the waiting retry and forget its
    // attempts; without preserveIntent also pause its queue entry.
}

} // namespace tervalane
