// Shows a main window with server rows, a selection, the inspector column
// and a filter typed, and saves it as a PNG, to be looked at after a change
// to the window.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" main-window-screenshot OUT.png

#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/main/MainWindow.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/tests/FileRowTesting.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

using namespace tervalane;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: main-window-screenshot OUT.png\n");
        return 2;
    }
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    environment.home(folder.path());
    QApplication application(argc, argv);

    WorkspaceModel workspace(nullptr, folder.file("workspace"));
    std::vector<FileRow> remote;
    for (const auto& [name, kind, size] :
         std::vector<std::tuple<std::string, EntryKind, std::optional<std::int64_t>>>{
             {"public_html", EntryKind::directory, std::nullopt},
             {"logs", EntryKind::directory, std::nullopt},
             {"index.php", EntryKind::file, 12'345},
             {"backup.sql.gz", EntryKind::file, 5'120'000'000}})
        remote.push_back(tervalane::testing::serverRow(name, kind, size, Date::now()));
    workspace.setRemoteRows(remote);

    MainWindow window(workspace);
    workspace.setWorkspaceWindow(new WidgetWorkspaceWindow(&window));
    window.resize(1160, 800);
    window.show();
    QApplication::processEvents();
    workspace.setFocusedPane(WorkspaceModel::Pane::remote);
    workspace.setRemoteSelection({"index.php#"});
    workspace.setFilter("i");

    int status = 1;
    QTimer::singleShot(800, [&] {
        status = window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        application.quit();
    });
    application.exec();
    return status;
}
