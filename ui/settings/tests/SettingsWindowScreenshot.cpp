// Saves a picture of each pane of the settings window, of the clear
// confirmation and of the Connections pane with SFTP unavailable, to be
// looked at after a change to them.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" settings-window-screenshot OUTDIR

#include "kit/ui/HalvexService.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "transport/Connection.h"
#include "ui/settings/SettingsWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

using namespace tervalane;

namespace {

// Runs a nested event loop for the given time, so that layout, paint and timer events are still
// handled; a plain sleep would hold them back.
void wait(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings-window-screenshot OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    // Set before QApplication and the workspace are built, so that whatever they look up through
    // the home directory comes from the temporary folder.
    environment.home(folder.path());
    QApplication application(argc, argv);
    WorkspaceModel workspace(nullptr, folder.file("workspace"));
    // Gives the workspace one recent connection, so that there is something for the clear
    // confirmation to ask about.
    workspace.queueRecentChange(Connection(TransferProtocol::ftp, "files.example.com", 21, "ada",
                                           "secret", true, std::nullopt, false,
                                           FTPFilenameEncoding::automatic));
    halvex::HalvexService kit;
    int status = 0;
    // The wait lets the widget be laid out and painted before it is grabbed. A picture that can't
    // be written sets the exit status to 1 but does not stop the run, so the others are still
    // taken.
    const auto save = [&](QWidget& widget, const QString& name) {
        wait(300);
        if (!widget.grab().save(out + name + ".png"))
            status = 1;
    };

    SettingsWindow window(workspace, kit,
                          {{[] {},
                            [] {
                            }},
                           [](TransferProtocol) {
                               return true;
                           }});
    window.show();
    auto* tabs = window.findChild<QTabWidget*>();
    // Names count from 1 and carry the pane's tag, not its label: the last of eight tabs, labelled
    // Updates, has index 7 and tag Halvex, which gives settings-8-Halvex.png.
    for (int index = 0; index < tabs->count(); ++index) {
        tabs->setCurrentIndex(index);
        save(window, QStringLiteral("settings-%1-%2").arg(index + 1).arg(window.selected()));
    }

    // The box is found as a child of the window by its object name. If there is none, the run goes
    // on to the last picture and exits with 1.
    window.confirmClear();
    if (auto* asking = window.findChild<QMessageBox*>(QStringLiteral("clear-confirmation")))
        save(*asking, QStringLiteral("settings-clear-confirmation"));
    else
        status = 1;

    // A second window over the same workspace and kit, whose protocol check refuses SFTP alone.
    SettingsWindow lacking(workspace, kit, {{}, [](TransferProtocol protocol) {
                                                return protocol != TransferProtocol::sftp;
                                            }});
    lacking.show();
    // Tabs count from 0, so 5 is the sixth, Connections; a change in the order of the panes has to
    // be followed here.
    lacking.findChild<QTabWidget*>()->setCurrentIndex(5);
    save(lacking, QStringLiteral("settings-connections-without-sftp"));
    return status;
}
