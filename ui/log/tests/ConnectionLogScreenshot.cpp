// Saves a picture of the connection log with events of three servers and a
// search in use, to be looked at after a change to the window.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" connection-log-screenshot OUTDIR

#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "transport/TervalaneError.h"
#include "ui/log/ConnectionLogPresenter.h"
#include "ui/log/ConnectionLogWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

using namespace tervalane;
using Action = ConnectionEvent::Action;

namespace {

// Implicit FTPS gets port 990 and the other modes 21, so "backup" is listed with 990 and the other
// two with 21. The accounts only label logged events; main() never connects to them.
Connection ftp(const std::string& host, TransferProtocol mode) {
    return Connection(mode, host, mode == TransferProtocol::implicitFTPS ? 990 : 21, "ada",
                      "secret", true, std::nullopt, false, FTPFilenameEncoding::automatic);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: connection-log-screenshot OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    // Set before the application and the workspace are made, so that what they look up under the
    // home folder comes from the temporary one and the pictures do not depend on the user's
    // settings.
    environment.home(folder.path());
    QApplication application(argc, argv);

    WorkspaceModel root(nullptr, folder.file("workspace"));
    const Connection www = ftp("www.example.com", TransferProtocol::explicitFTPS);
    const Connection backup = ftp("backup.example.org", TransferProtocol::implicitFTPS);
    const Connection media = ftp("media-archive.internal.example.net", TransferProtocol::ftp);
    root.log(Action::connected, www);
    root.log(Action::downloadStarted, www);
    root.log(Action::completed, www);
    root.log(Action::connected, backup);
    // The two numbers of a network error fill the Code column, here as 9/550.
    root.log(Action::listingFailed, backup,
             std::make_exception_ptr(TervalaneError::network(9, 550)));
    root.log(Action::connected, media);
    root.log(Action::uploadStarted, media);
    root.log(Action::retry, media, std::make_exception_ptr(TervalaneError::network(28, 0)));
    root.log(Action::failed, media, std::make_exception_ptr(TervalaneError::network(28, 0)));

    ConnectionLogWindow window(root);
    window.show();
    int status = 0;
    // A picture that cannot be saved sets the exit status to 1, but the remaining ones are still
    // tried.
    auto save = [&](const char* name) {
        if (!window.grab().save(out + QString::fromLatin1(name)))
            status = 1;
    };
    // Each timer saves the state prepared by the one before and then sets the search for the next.
    // The 500 ms between them let the event loop redraw the window.
    QTimer::singleShot(500, [&] {
        save("connection-log.png");
        window.presenter().setQuery(QStringLiteral("failed"));
    });
    QTimer::singleShot(1000, [&] {
        save("connection-log-filtered.png");
        // Matches no event, so the last picture shows the placeholder with its Clear Filters
        // button.
        window.presenter().setQuery(QStringLiteral("zzz"));
    });
    QTimer::singleShot(1500, [&] {
        save("connection-log-no-matches.png");
        application.quit();
    });
    application.exec();
    return status;
}
