// Saves pictures of a workspace window with two tabs and of its close
// prompt, to be looked at after a change to them.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" frame-screenshot OUTDIR

#include "app/TervalaneApp.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/window/WorkspaceFrame.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <cstdio>

using namespace tervalane;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: frame-screenshot OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    environment.home(folder.path());
    environment.unset("XDG_RUNTIME_DIR");
    QApplication application(argc, argv);
    int status = 0;
    {
        app::TervalaneApp::Options options;
        options.storeLocation = folder.file("workspace");
        app::TervalaneApp shell(std::move(options));
        shell.start();
        const std::optional<Uuid> id = shell.root().newWorkspace(true);
        if (!id)
            return 1;
        shell.scenes().open(app::Scene::serverWindow, *id);
        WorkspaceModel& child = *shell.root().childWindows().at(*id);
        auto token = CancellationToken::make();
        child.markFileOperation(token, true);
        WorkspaceFrame* frame = shell.scenes().frameOf(child);
        frame->move(40, 40);

        auto grab = [&](const char* name) {
            if (!QGuiApplication::primaryScreen()->grabWindow(0).save(out + name))
                status = 1;
        };
        QTimer::singleShot(1200, [&] {
            grab("two-tabs.png");
            frame->requestClose(frame->currentPage());
        });
        QTimer::singleShot(2400, [&] {
            grab("close-prompt.png");
            child.markFileOperation(token, false);
            application.quit();
        });
        application.exec();
    }
    return status;
}
