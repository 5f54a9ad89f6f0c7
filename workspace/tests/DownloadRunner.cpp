#include "workspace/WorkspaceModel.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <string>

// A root workspace over the workspace folder given, run until its process is
// killed: the launch restore takes up what was left running and the
// dispatcher starts it.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2)
        return 2;
    tervalane::WorkspaceModel root(nullptr, std::string(argv[1]));
    QCoro::Task<> restoring = [](tervalane::WorkspaceModel& workspace) -> QCoro::Task<> {
        co_await workspace.restoreQueue();
        workspace.pump();
    }(root);
    return application.exec();
}
