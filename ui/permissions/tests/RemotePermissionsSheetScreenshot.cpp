// Saves pictures of the permissions sheet, to be looked at after a change to
// it: three files of mixed modes, the same with the special permissions open
// and invalid digits, a recursive folder with an excluded link, and a
// selected link's failure alert, all on OpenSSH.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" permissions-sheet-screenshot OUTDIR

#include "testing/MainThreadDriver.h"
#include "testing/OpenSshServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/SshKeys.h"
#include "testing/TemporaryFolder.h"
#include "ui/permissions/RemotePermissionsSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace tervalane;
using Pane = WorkspaceModel::Pane;

// Exits with 2 when the folder argument is missing, with 1 when a request was not accepted or a
// picture could not be saved, and with 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: permissions-sheet-screenshot OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    // Home is pointed at the temporary folder before QApplication is built, so the settings Qt
    // looks up there at start are not the user's own.
    environment.home(folder.path());
    QApplication application(argc, argv);
    tervalane::testing::MainThreadDriver driver;
    // A picture is taken whether or not the wait ended in time.
    const auto runUntil = [&](const std::function<bool()>& done) {
        (void)driver.runUntil(done, std::chrono::seconds(10));
    };

    tervalane::testing::OpenSshServer server;
    std::filesystem::create_directories(server.rootFile("site/images"));
    const struct {
        const char* name;
        mode_t mode;
    } files[] = {{"index.html", 0644},
                 {"secret.txt", 0600},
                 {"style.css", 0644},
                 {"site/images/logo.png", 0644}};
    // The temporary stream is closed at the end of its statement, so the file exists when chmod
    // runs. The explicit chmod is needed because the umask shapes the mode of a newly created
    // file.
    for (const auto& file : files) {
        std::ofstream(server.rootFile(file.name)) << file.name;
        ::chmod(server.rootFile(file.name).c_str(), file.mode);
    }
    std::filesystem::create_symlink("images/logo.png", server.rootFile("site/logo"));
    std::filesystem::create_symlink("index.html", server.rootFile("home"));
    const Connection connection(
        TransferProtocol::sftp, server.host, server.port(), server.account().user, "", false,
        SSHCredentials(
            server.hostKey().fingerprint,
            std::make_shared<SSHKeyFile>(tervalane::testing::testClientKey().privatePath)),
        false, FTPFilenameEncoding::automatic);
    WorkspaceModel workspace(nullptr, folder.file("workspace"));
    bool connected = false;
    // The callback ignores its exception, so connected means that the attempt has ended, not that
    // it succeeded.
    workspace.connect(connection, RemotePath::absolute(server.remotePath("")),
                      [&](std::exception_ptr) { connected = true; });
    runUntil([&] { return connected && !workspace.remoteBusy(); });
    // Returns the entries in the order of the names asked for; a name that is not listed is left
    // out without a message.
    const auto entries = [&](std::vector<std::string> names) {
        std::vector<RemoteEntry> found;
        for (const std::string& name : names)
            for (const FileRow& listed : workspace.remoteRows())
                if (listed.name() == name && listed.remoteEntry)
                    found.push_back(*listed.remoteEntry);
        return found;
    };

    QWidget window;
    window.resize(900, 600);
    window.show();
    int failures = 0;
    // Takes one picture: asks the workspace for a permissions request, opens a sheet on it, lets
    // prepare bring it into the wanted state and saves the widget that prepare returns.
    const auto picture = [&](const char* file, const std::vector<std::string>& names,
                             const std::function<QWidget*(RemotePermissionsSheet&)>& prepare) {
        workspace.request(BrowserCommand::permissions, Pane::remote, std::nullopt, entries(names));
        if (!workspace.fileRequest()) {
            ++failures;
            return;
        }
        RemotePermissionsSheet sheet(*workspace.fileRequest(), workspace, &window);
        // The sheet has its own copy of the request, so the workspace's can be cleared before the
        // next picture asks for another.
        workspace.setFileRequest(nullptr);
        sheet.open();
        // Visibility is part of the condition because reading() is also false before any reading
        // has begun.
        runUntil([&] { return sheet.isVisible() && !sheet.reading(); });
        QWidget* shown = prepare(sheet);
        // The widget to save may be the alert rather than the sheet, so it gets its own wait;
        // pending events are then handled before the grab.
        runUntil([&] { return shown->isVisible(); });
        QCoreApplication::processEvents();
        if (!shown->grab().save(out + QString::fromLatin1(file)))
            ++failures;
        sheet.reject();
    };
    const std::vector<std::string> three{"index.html", "secret.txt", "style.css"};
    picture("mixed.png", three, [](RemotePermissionsSheet& sheet) -> QWidget* { return &sheet; });
    picture("specials-invalid.png", three, [](RemotePermissionsSheet& sheet) -> QWidget* {
        sheet.specialDisclosure().setChecked(true);
        // These digits are invalid twice over: there are only two, and 9 is not octal.
        sheet.octalField().setText(QStringLiteral("79"));
        return &sheet;
    });
    picture("recursive.png", {"site"}, [&](RemotePermissionsSheet& sheet) -> QWidget* {
        // Ticking the box drops the plan and reads again, so the digits are typed only once the
        // new plan has arrived.
        sheet.recursiveToggle()->setChecked(true);
        runUntil([&] { return sheet.plan().has_value(); });
        sheet.octalField().setText(QStringLiteral("755"));
        return &sheet;
    });
    picture("link-failed.png", {"home"}, [&](RemotePermissionsSheet& sheet) -> QWidget* {
        runUntil([&] { return sheet.alert() != nullptr; });
        // Without an alert the sheet itself is saved, so a missing alert shows in the picture and
        // not in the exit code.
        return sheet.alert() ? static_cast<QWidget*>(sheet.alert()) : &sheet;
    });
    return failures == 0 ? 0 : 1;
}
