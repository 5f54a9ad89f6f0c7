// Saves a picture of each menu of the main window's bar while it is open,
// and one of the sites window with its bar, to be looked at after a change
// to the menus.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" menu-screenshot OUTDIR

#include "app/TervalaneApp.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/window/WorkspaceFrame.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <filesystem>

using namespace tervalane;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: menu-screenshot OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    environment.home(folder.path());
    environment.unset("XDG_RUNTIME_DIR");
    std::filesystem::create_directories(folder.file("Documents"));
    QApplication application(argc, argv);
    int status = 0;
    {
        app::TervalaneApp::Options options;
        options.storeLocation = folder.file("workspace");
        app::TervalaneApp shell(std::move(options));
        shell.start();
        shell.root().setRecentConnections({{TransferProtocol::sftp, "files.example.com", 22},
                                           {TransferProtocol::ftp, "archive.example.org", 21}});
        WorkspaceFrame* frame = shell.scenes().frameOf(shell.root());
        frame->move(20, 20);
        frame->resize(1100, 760);

        QList<QAction*> menus;
        for (QAction* top : frame->menuBar()->actions())
            if (top->menu())
                menus << top;
        int next = 0;
        std::function<void()> step = [&] {
            if (next > 0) {
                const QString name = menus.at(next - 1)->menu()->title().remove(QLatin1Char('&'));
                if (!QGuiApplication::primaryScreen()->grabWindow(0).save(
                        out + QStringLiteral("menu-") + name.toLower() + QStringLiteral(".png")))
                    status = 1;
                menus.at(next - 1)->menu()->close();
            }
            if (next == menus.size()) {
                // A window of its own shows the same bar.
                shell.scenes().open(app::Scene::sites);
                QTimer::singleShot(1000, [&] {
                    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(
                            out + QStringLiteral("sites-window.png")))
                        status = 1;
                    application.quit();
                });
                return;
            }
            frame->activateWindow();
            frame->menuBar()->setActiveAction(menus.at(next++));
            QTimer::singleShot(700, step);
        };
        QTimer::singleShot(1500, step);
        application.exec();
    }
    return status;
}
