// Drops two files from outside onto the server pane of a window connected to
// OpenSSH and saves the window once the upload review has come up, to be
// looked at after a change to drops or to the review.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" drop-upload-screenshot OUT.png

#include "testing/ChildProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ServerConnection.h"
#include "testing/TemporaryFolder.h"
#include "ui/browser/BrowserTable.h"
#include "ui/browser/FileTable.h"
#include "ui/main/BrowserPane.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SheetCoordinator.h"
#include "ui/main/WorkspaceMainWindowCommands.h"
#include "ui/window/WidgetWorkspaceWindow.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <filesystem>

using namespace tervalane;
using Pane = WorkspaceModel::Pane;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: drop-upload-screenshot OUT.png\n");
        return 2;
    }
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    environment.home(folder.path());
    QApplication application(argc, argv);

    tervalane::testing::ServerConnection server(tervalane::testing::Server::openSsh);
    std::filesystem::create_directories(server.server().rootFile("public_html"));
    const std::string outside = folder.file("Desktop");
    std::filesystem::create_directories(outside);
    tervalane::testing::writeTextFile(outside + "/index.html", "<h1>Hello</h1>\n");
    tervalane::testing::writeTextFile(outside + "/style.css", "h1 { color: teal; }\n");

    WorkspaceModel workspace(nullptr, folder.file("workspace"));
    WorkspaceMainWindowCommands commands(workspace);
    MainWindow window(workspace, commands);
    workspace.setWorkspaceWindow(new WidgetWorkspaceWindow(&window));
    window.resize(1160, 800);
    window.show();

    bool ready = false;
    [](WorkspaceModel& workspace, bool& ready) -> QCoro::Task<> {
        co_await workspace.restoreQueue();
        ready = true;
    }(workspace, ready);
    bool connected = false;
    workspace.connect(server.connection(), server.parent(),
                      [&](std::exception_ptr error) { connected = error == nullptr; });
    if (!QTest::qWaitFor([&] { return ready && connected && !workspace.remoteBusy(); }, 30000)) {
        std::fprintf(stderr, "drop-upload-screenshot: not connected\n");
        return 1;
    }
    QTest::qWait(200);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(outside + "/index.html")),
                  QUrl::fromLocalFile(QString::fromStdString(outside + "/style.css"))});
    QWidget* viewport = window.pane(Pane::remote).table().table().viewport();
    const QPoint at(20, viewport->height() - 10);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    if (!drop.isAccepted() ||
        !QTest::qWaitFor([&] { return window.sheets().presented() != nullptr; }, 30000)) {
        std::fprintf(stderr, "drop-upload-screenshot: no upload review\n");
        return 1;
    }
    QTest::qWait(300);
    // The whole screen: the review is a window of its own over the main one.
    const bool saved =
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[1]));
    workspace.discardDrop();
    return saved ? 0 : 1;
}
