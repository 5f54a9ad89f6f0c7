// Saves pictures of the Compare Folders window with rows and with a version
// pair's picker open, to be looked at after a change to it.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" compare-window-screenshot OUTDIR

#include "testing/ScopedEnvironment.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/TemporaryFolder.h"
#include "ui/compare/CompareTableModel.h"
#include "ui/compare/CompareWindow.h"
#include "ui/compare/CompareWindowModel.h"
#include "workspace/WorkspaceModel.h"
#include "workspace/tests/FolderSyncTesting.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <filesystem>

using namespace tervalane;

namespace {

// Lets the event loop run until done holds or the time is up.
bool waitFor(const std::function<bool()>& done, int milliseconds = 20000) {
    for (int waited = 0; waited < milliseconds && !done(); waited += 50) {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: compare-window-screenshot OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    environment.home(folder.path());
    QApplication application(argc, argv);
    tervalane::testing::ScriptedFtpServer server;
    const std::string local = folder.file("Projects");
    const std::string remote = server.rootFile("site");
    using tervalane::testing::writeDatedFile;
    writeDatedFile(local + "/index.html", std::string(2400, 'x'));
    writeDatedFile(remote + "/index.html", std::string(3100, 'y'));
    writeDatedFile(local + "/notes.txt", "notes");
    writeDatedFile(local + "/images/logo.png", std::string(18'000, 'p'));
    writeDatedFile(local + "/images/banner.png", std::string(240'000, 'b'));
    writeDatedFile(remote + "/archive/2025.zip", std::string(1'250'000, 'z'));
    writeDatedFile(local + "/style.css", "body{}");
    writeDatedFile(remote + "/style.css", "body{}");

    WorkspaceModel workspace(nullptr, folder.file("workspace"));
    bool ready = false;
    [](WorkspaceModel& workspace, std::string local, bool& ready) -> QCoro::Task<> {
        co_await workspace.restoreQueue();
        co_await workspace.useLocalFolder(local, true);
        ready = true;
    }(workspace, local, ready);
    if (!waitFor([&] { return ready; }))
        return 1;
    bool connected = false;
    workspace.connect(Connection(TransferProtocol::ftp, server.host, server.port(),
                                 server.account().user, server.account().password, true,
                                 std::nullopt, false, FTPFilenameEncoding::automatic),
                      RemotePath::absolute("/site"),
                      [&](std::exception_ptr error) { connected = !error; });
    if (!waitFor([&] { return connected && !workspace.remoteBusy(); }))
        return 1;

    CompareWindow window(workspace);
    window.resize(820, 460);
    window.show();
    if (!waitFor([&] { return !window.model().comparing(); }))
        return 1;
    window.model().setDirection(FolderSyncDirection::both);
    waitFor([] { return false; }, 300);
    int status = 0;
    if (!window.grab().save(out + "compare-window.png"))
        status = 1;

    // The version pair's picker, open over the table.
    QTableView& table = window.table();
    for (int row = 0; row < table.model()->rowCount(); ++row) {
        const QModelIndex index = table.model()->index(row, CompareTableModel::action);
        if (index.data(CompareTableModel::pickerRole).toStringList().isEmpty())
            continue;
        // Becoming current opens the row's picker.
        table.setCurrentIndex(index);
        break;
    }
    waitFor([] { return false; }, 300);
    if (auto* picker = table.findChild<QComboBox*>())
        picker->showPopup();
    waitFor([] { return false; }, 500);
    // The popup is a window of its own: the screen shows both.
    const QRect area = window.frameGeometry();
    if (!window.screen()
             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
             .save(out + "compare-window-picker.png"))
        status = 1;
    return status;
}
