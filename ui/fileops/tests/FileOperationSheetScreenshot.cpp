// Saves pictures of the file-operation sheet, to be looked at after a change
// to it: for a local folder New Folder, Rename, Move To, Duplicate, and Move
// to Trash of one (also on dark buttons) and of three items; on OpenSSH
// Rename, Delete from Server of a file, of a reviewed folder, and a failed
// review's alert; on the scripted FTP server a review still running.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" file-operation-sheet-screenshot OUTDIR

#include "testing/MainThreadDriver.h"
#include "testing/OpenSshServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/SshKeys.h"
#include "testing/TemporaryFolder.h"
#include "ui/fileops/FileOperationSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace tervalane;
using Pane = WorkspaceModel::Pane;

// Takes the pictures one after another with one shared workspace: first on a local folder, then
// connected to the SSH server, then to the scripted FTP server. Each needs the listing that the
// step before it waited for, so the order cannot be changed freely. Returns 2 for a wrong argument
// count, 1 if a picture could not be made or saved, otherwise 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: file-operation-sheet-screenshot OUTDIR\n");
        return 2;
    }
    // Read before QApplication is constructed, as that may remove arguments it recognises. The
    // folder is not created here; if it does not exist, saving fails and is counted.
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    // Set before QApplication is constructed, so Qt starts with the temporary home in place.
    environment.home(folder.path());
    QApplication application(argc, argv);
    tervalane::testing::MainThreadDriver driver;
    // A picture is taken whether or not the wait ended in time.
    const auto runUntil = [&](const std::function<bool()>& done) {
        (void)driver.runUntil(done, std::chrono::seconds(10));
    };

    const std::string shown = folder.file("Projects");
    std::filesystem::create_directories(shown + "/Archive");
    // With both report names taken, the Duplicate picture has to work out a name next to an
    // existing numbered one. The long name is there for the shortening in the list of three.
    for (const char* name : {"report.txt", "report (2).txt",
                             "a rather long file name that the "
                             "sheet shortens in the middle.pdf"})
        std::ofstream(shown + "/" + name) << name;
    WorkspaceModel workspace(nullptr, folder.file("workspace"));
    auto choosing = workspace.useLocalFolder(shown, true);
    // The rows looked up below exist only once the folder has been listed.
    runUntil([&] { return workspace.localDirectory() && !workspace.localBusy(); });
    // Returns a copy, so the row stays usable when the listing changes. A name that is not listed
    // gives the first row, so the listing must not be empty.
    const auto row = [&](const std::string& name) {
        for (const FileRow& listed : workspace.localRows())
            if (listed.name() == name)
                return listed;
        return workspace.localRows().front();
    };

    QWidget window;
    window.resize(900, 600);
    window.show();
    int failures = 0;
    // Publishes a request, opens a sheet on it, lets prepare bring the sheet into the wanted
    // state, then saves what it shows. A failure is counted and the remaining pictures are still
    // taken.
    const auto picture = [&](const char* file, const std::function<void()>& publish,
                             const std::function<void(FileOperationSheet&)>& prepare = {}) {
        publish();
        // The model may publish nothing for a request; without one there is no sheet to show.
        if (!workspace.fileRequest()) {
            ++failures;
            return;
        }
        FileOperationSheet sheet(*workspace.fileRequest(), workspace, &window);
        // The sheet holds its own copy of the request. Clearing the model's keeps the test above
        // honest for the next picture, which would otherwise find this one's request.
        workspace.setFileRequest(nullptr);
        // Must come before prepare: a hidden sheet ignores chooseDestination(), and the review
        // starts only when the sheet is shown.
        sheet.open();
        if (prepare)
            prepare(sheet);
        runUntil([&] { return sheet.isVisible(); });
        QCoreApplication::processEvents();
        if (!sheet.grab().save(out + QString::fromLatin1(file)))
            ++failures;
        // Hiding the sheet also cancels a review that is still running, before the sheet goes out
        // of scope.
        sheet.reject();
    };
    picture("new-folder.png",
            [&] { workspace.request(BrowserCommand::folder, Pane::local, std::nullopt); });
    picture("rename.png",
            [&] { workspace.request(BrowserCommand::rename, Pane::local, row("report.txt")); });
    picture("duplicate.png",
            [&] { workspace.request(BrowserCommand::duplicate, Pane::local, row("report.txt")); });
    picture(
        "move-to.png",
        [&] { workspace.request(BrowserCommand::move, Pane::local, row("report.txt")); },
        [&](FileOperationSheet& sheet) { sheet.chooseDestination(shown + "/Archive"); });
    picture("trash-one.png", [&] { workspace.requestDeletion({row("report.txt")}, Pane::local); });
    // The red label on dark buttons.
    const QPalette standard = QApplication::palette();
    QPalette dark = standard;
    dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::WindowText, Qt::white);
    // The lightness of this grey is 48, below the 128 at which the button's label switches to the
    // lighter red.
    dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::ButtonText, Qt::white);
    QApplication::setPalette(dark);
    picture("trash-one-dark.png",
            [&] { workspace.requestDeletion({row("report.txt")}, Pane::local); });
    // Put back so that the pictures after this one use the normal colours again.
    QApplication::setPalette(standard);
    picture("trash-three.png", [&] {
        workspace.requestDeletion(
            {row("report.txt"), row("report (2).txt"),
             row("a rather long file name that the sheet shortens in the middle.pdf")},
            Pane::local);
    });

    tervalane::testing::OpenSshServer server;
    // Gives the reviewed folder nested contents: a file, a subfolder and a file within it.
    std::filesystem::create_directories(server.rootFile("public_html/images"));
    for (const char* name : {"public_html/index.html", "public_html/images/logo.png", "notes.txt"})
        std::ofstream(server.rootFile(name)) << name;
    const Connection connection(
        TransferProtocol::sftp, server.host, server.port(), server.account().user, "", false,
        SSHCredentials(
            server.hostKey().fingerprint,
            std::make_shared<SSHKeyFile>(tervalane::testing::testClientKey().privatePath)),
        false, FTPFilenameEncoding::automatic);
    bool connected = false;
    workspace.connect(connection, RemotePath::absolute(server.remotePath("")),
                      [&](std::exception_ptr) { connected = true; });
    // The callback sets the flag on failure as well, so the flag alone does not mean connected;
    // the rows are read only after the model is no longer busy.
    runUntil([&] { return connected && !workspace.remoteBusy(); });
    const auto remoteRow = [&](const std::string& name) {
        for (const FileRow& listed : workspace.remoteRows())
            if (listed.name() == name)
                return listed;
        return workspace.remoteRows().front();
    };
    picture("server-rename.png", [&] {
        workspace.request(BrowserCommand::rename, Pane::remote, remoteRow("notes.txt"));
    });
    picture("server-delete-file.png",
            [&] { workspace.requestDeletion({remoteRow("notes.txt")}, Pane::remote); });
    // Mixes a folder and a file, so the total joins a plan with a single item. If the plan counts
    // the folder and the three entries below it as 4, the sheet shows 4 + 2 - 1 = 5.
    picture(
        "server-delete-reviewed.png",
        [&] {
            workspace.requestDeletion({remoteRow("public_html"), remoteRow("notes.txt")},
                                      Pane::remote);
        },
        [&](FileOperationSheet& sheet) {
            // The checkbox appears only when every folder has its plan, which makes it the sign
            // that the review is done. It exists here because the selection contains a folder.
            runUntil([&] { return sheet.exclusiveBox()->isVisible(); });
        });
    picture(
        "server-review-failed.png",
        [&] {
            workspace.requestDeletion({remoteRow("public_html")}, Pane::remote);
            // Removed after the row was taken from the listing and before the sheet opens, so the
            // request is still made but its review finds the folder gone.
            std::filesystem::remove_all(server.rootFile("public_html"));
        },
        [&](FileOperationSheet& sheet) {
            // The alert is a window of its own, so it is saved to a separate file here; the sheet
            // behind it is saved by picture() as usual.
            runUntil([&] { return sheet.reviewAlert() && sheet.reviewAlert()->isVisible(); });
            QCoreApplication::processEvents();
            // Tested again because the wait may have run out without an alert.
            if (!sheet.reviewAlert() ||
                !sheet.reviewAlert()->grab().save(out + QStringLiteral("server-review-alert.png")))
                ++failures;
        });

    // A listing held back long enough to show the review running.
    tervalane::testing::ScriptedFtpServer::Options pausing;
    pausing.listingPauses = {{"slow", 3000}};
    tervalane::testing::ScriptedFtpServer scripted(pausing);
    std::filesystem::create_directories(scripted.rootFile("slow"));
    // A flag of its own: the earlier one is already true and would end the wait at once.
    bool reconnected = false;
    workspace.connect(Connection(TransferProtocol::ftp, scripted.host, scripted.port(),
                                 scripted.account().user, scripted.account().password, true,
                                 std::nullopt, false, FTPFilenameEncoding::automatic),
                      RemotePath::absolute(scripted.remotePath("")),
                      [&](std::exception_ptr) { reconnected = true; });
    runUntil([&] { return reconnected && !workspace.remoteBusy(); });
    picture(
        "server-delete-reviewing.png",
        [&] { workspace.requestDeletion({remoteRow("slow")}, Pane::remote); },
        [&](FileOperationSheet&) {
            // The log entry shows that the server is holding the listing back, so the picture is
            // taken while the review is still waiting for it.
            runUntil([&] { return scripted.log().find("pausing") != std::string::npos; });
        });
    // The closed sheet's review ends once the held listing comes.
    QElapsedTimer outwait;
    outwait.start();
    // Runs longer than the 3000 set for the pause and keeps handling events, so the review can
    // resume and finish before the workspace and the servers are destroyed at the end of main.
    while (outwait.elapsed() < 4000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return failures == 0 ? 0 : 1;
}
