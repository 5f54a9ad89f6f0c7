#include "transfer/core/RemotePermissionPlan.h"
#include "workspace/WorkspaceModel.h"

#include <QPointer>

// A confirmed change of server permissions: the worker and what follows it.

namespace tervalane {

namespace {

QCoro::Task<> runPermissionChange(QPointer<WorkspaceModel> workspace, RemotePermissionPlan plan,
                                  RemoteMode::Edit edit, Connection connection,
                                  std::shared_ptr<CancellationToken> token) {
    std::exception_ptr failure;
    try {
        // A named awaiter: GCC 12 mishandles a closure made inside co_await.
        auto running = workspace->worker().run(workspace, [plan, edit, connection, token] {
            return plan.apply(edit, connection, *token);
        });
        // How many changed is not shown: success says nothing.
        (void)co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    // Never resumed once the workspace is gone. A stop during the walk comes
    // as the partial count with the cancel text, and is shown.
    workspace->finishFileOperation(token, failure);
}

} // namespace

void WorkspaceModel::applyPermissions(const RemotePermissionPlan& plan,
                                      const RemoteMode::Edit& edit, const Connection& connection) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!quiescent() || changingFiles_)
        return;
    auto token = CancellationToken::make(0);
    markFileOperation(token, true);
    runPermissionChange(this, plan, edit, connection, std::move(token));
}

} // namespace tervalane
