// Saves pictures of the Get Info panel, to be looked at after a change to
// it: a local file, and a server file from a LIST line with its
// approximate-date caption.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" file-info-panel-screenshot OUTDIR

#include "ui/info/FileInfoPanelController.h"
#include "ui/window/WidgetWorkspaceWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdio>

using namespace tervalane;

namespace {

void settle() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: file-info-panel-screenshot OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
    QApplication application(argc, argv);
    QWidget window;
    window.resize(900, 600);
    window.show();
    WidgetWorkspaceWindow owner(&window);
    settle();
    FileInfoPanelController controller;
    int failures = 0;
    const auto picture = [&](const char* file, const FileInfoRequest& request) {
        controller.show(request, &owner);
        settle();
        if (!controller.panel() ||
            !controller.panel()->grab().save(out + QString::fromLatin1(file)))
            ++failures;
    };

    FileRow local("local", "Quarterly report.pdf", EntryKind::file, 1'234'567,
                  Date::fromUnixSeconds(1766150000));
    local.localURL = "/home/me/Documents/Quarterly report.pdf";
    local.localMode = 0644;
    local.localOwner = "me";
    local.localGroup = "me";
    local.created = Date::fromUnixSeconds(1765000000);
    picture("local.png", {.row = local, .server = std::nullopt, .location = *local.localURL});

    RemoteEntry entry("access.log", EntryKind::file, 48'213);
    entry.mode = 0100640;
    entry.listingOwner = "www-data";
    entry.listingGroup = "adm";
    entry.legacyModifiedDate = Date::fromUnixSeconds(1766000000);
    entry.legacyModifiedHasTime = true;
    FileRow remote(entry.id(), entry.name(), entry.kind(), entry.size(), entry.legacyModifiedDate);
    remote.remoteEntry = entry;
    picture("remote.png",
            {.row = remote, .server = "files.example.com", .location = "/var/log/access.log"});
    return failures == 0 ? 0 : 1;
}
