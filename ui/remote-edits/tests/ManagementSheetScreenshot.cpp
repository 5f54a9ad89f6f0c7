// Saves pictures of the local housekeeping sheet for each action, to be
// looked at after a change to it.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" management-sheet-screenshot OUTDIR

#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/remote-edits/RemoteEditManagementSheet.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

using namespace tervalane;
using Action = RemoteEditManagement::Action;

// Exits with 2 for a wrong argument count, 1 when at least one picture could not be saved,
// otherwise 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: management-sheet-screenshot OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    // The home is redirected before QApplication and the workspace are built, so what they look up
    // there while starting comes from the temporary folder.
    environment.home(folder.path());
    QApplication application(argc, argv);
    WorkspaceModel workspace(nullptr, folder.file("workspace"));
    RemoteEditManagement management(workspace);
    QWidget window;
    window.resize(700, 500);
    window.show();

    const Connection connection(TransferProtocol::sftp, "files.example.com", 22, "ada", "", false,
                                SSHCredentials(std::string(43, 'A')), false,
                                FTPFilenameEncoding::automatic);
    const RemoteEdit edit(Uuid::random(), TransferRecord::Endpoint(connection), {"www"},
                          RemoteEntry("index.html", EntryKind::file, 5));
    int status = 0;
    // The sheets take turns on one timeline: they open at 300, 1100 and 1900 ms, are grabbed and
    // closed 300 ms later, and the program quits at 2700 ms. A longer wait before the grab has to
    // stay below the step of 800, or two sheets overlap.
    int delay = 300;
    for (const auto& [action, name] :
         std::vector<std::pair<Action, const char*>>{{Action::exportCopy, "export"},
                                                     {Action::discard, "discard"},
                                                     {Action::cleanPublications, "clean-up"}}) {
        // action and name are copied because the loop's variables are gone when the timer fires.
        // What is captured by reference belongs to main and lives until exec() returns.
        QTimer::singleShot(delay, [&, action = action, name = name] {
            RemoteEdit::LocalManagementReview review{.edit = edit,
                                                     .fileName = "index.html",
                                                     .baselineDescription =
                                                         "the version last published",
                                                     .oldPublicationCount = 3,
                                                     .oldPublicationBytes = 1'234'567,
                                                     .discardUnavailableReason = std::nullopt,
                                                     .cleanupUnavailableReason = std::nullopt,
                                                     .root = std::nullopt,
                                                     .files = {}};
            auto* sheet = new RemoteEditManagementSheet(
                management, {Uuid::random(), action, std::move(review)}, &window);
            // open() returns at once, so the event loop goes on to lay out and paint the sheet
            // before the inner timer grabs it.
            sheet->open();
            QTimer::singleShot(300, [&, sheet, name] {
                // A failed save is remembered, yet the remaining sheets still get their turn.
                if (!sheet->grab().save(out + QString::fromLatin1(name) + ".png"))
                    status = 1;
                sheet->reject();
                sheet->deleteLater();
            });
        });
        delay += 800;
    }
    QTimer::singleShot(delay, [&] { application.quit(); });
    application.exec();
    return status;
}
