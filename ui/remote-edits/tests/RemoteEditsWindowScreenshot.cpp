// Saves pictures of the Remote Edits window (empty, then with working
// copies) and of its Publish sheet, to be looked at after a change to them.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" remote-edits-window-screenshot OUTDIR

#include "testing/ChildProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/remote-edits/RemoteEditsWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <filesystem>

using namespace tervalane;

namespace {

// Runs a nested event loop for the given time, so timers, painting and queued work go on; a plain
// sleep would hold them up and the pictures would show stale widgets.
void wait(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// A working copy whose Original holds original and Working holds working.
RemoteEdit copyOf(WorkspaceModel& workspace, const Connection& connection,
                  std::vector<std::string> parent, const std::string& name,
                  const std::string& original, const std::string& working) {
    // The entry's size is that of the original text, not of the working one: "<p>old</p>" gives
    // 10.
    RemoteEdit edit(Uuid::random(), TransferRecord::Endpoint(connection), std::move(parent),
                    RemoteEntry(name, EntryKind::file, std::int64_t(original.size())));
    // Equal texts make an unchanged copy, different ones an edited copy; main asks for both kinds.
    for (const auto& [place, text] : {std::pair{"Original", original}, {"Working", working}}) {
        const std::string path = edit.file(place);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        tervalane::testing::writeTextFile(path, text);
    }
    edit.save(*workspace.store());
    return edit;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: remote-edits-window-screenshot OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    // Set before the application and the workspace are constructed, so that what they look up
    // under the home directory while starting falls in the temporary folder.
    environment.home(folder.path());
    QApplication application(argc, argv);
    WorkspaceModel workspace(nullptr, folder.file("workspace"));
    int status = 0;
    // A picture that cannot be written, for instance because OUTDIR does not exist, sets the exit
    // status to 1 but does not stop the later ones.
    const auto save = [&](QWidget& widget, const char* name) {
        if (!widget.grab().save(out + QString::fromLatin1(name) + ".png"))
            status = 1;
    };

    auto* window = new RemoteEditsWindow(workspace);
    window->resize(700, 370);
    window->show();
    wait(800);
    save(*window, "remote-edits-empty");

    const Connection connection(TransferProtocol::sftp, "files.example.com", 22, "ada", "", false,
                                SSHCredentials(std::string(43, 'A')), false,
                                FTPFilenameEncoding::automatic);
    const RemoteEdit changed =
        copyOf(workspace, connection, {"www", "docs"}, "index.html", "<p>old</p>", "<p>new</p>");
    copyOf(workspace, connection, {}, "notes with a rather long name for the column.txt", "a", "a");
    copyOf(workspace, connection, {"etc"}, "nginx.conf", "server {}", "server { listen 80; }");
    workspace.setSelectedRemoteEditID(changed.id());
    // The copies went straight into the store and nothing here asks for a reload, so this wait has
    // to cover the window's noticing them.
    wait(1800);
    save(*window, "remote-edits-window");

    window->model().setName("index.html");
    auto* sheet = new PublishEditSheet(window->model(), changed, window);
    // open() returns at once, unlike exec(), so main can go on to take the picture.
    sheet->open();
    wait(600);
    save(*sheet, "publish-sheet");
    sheet->reject();
    // Deleted by hand while the workspace and the application, both locals of main, still exist.
    delete window;
    return status;
}
