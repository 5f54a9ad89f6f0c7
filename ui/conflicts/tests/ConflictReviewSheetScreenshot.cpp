// Saves pictures of the filename-conflict review sheet, to be looked at after
// a change to it: as it opens, and with Rename chosen.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" conflict-review-sheet-screenshot OUTDIR

#include "testing/MainThreadDriver.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/conflicts/ConflictReviewSheet.h"
#include "ui/conflicts/tests/ConflictReviewTesting.h"

#include <QApplication>
#include <QLineEdit>
#include <cstdio>
#include <filesystem>

using namespace tervalane;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: conflict-review-sheet-screenshot OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    environment.home(folder.path());
    QApplication application(argc, argv);
    tervalane::testing::MainThreadDriver driver;
    // A picture is taken whether or not the wait ended in time.
    const auto runUntil = [&](const std::function<bool()>& done) {
        (void)driver.runUntil(done, std::chrono::seconds(10));
    };

    const std::string destination = folder.file("Downloads");
    std::filesystem::create_directories(destination);
    WorkspaceModel workspace(nullptr, folder.file("workspace"));
    bool restored = false;
    [](WorkspaceModel& workspace, const std::string& destination, bool& restored) -> QCoro::Task<> {
        co_await workspace.restoreQueue();
        TransferRecord record;
        co_await testing::admitConflict(workspace, destination, record);
        restored = true;
    }(workspace, destination, restored);
    runUntil([&] { return restored; });
    if (workspace.jobs().empty())
        return 1;

    QWidget window;
    window.resize(900, 600);
    window.show();
    const auto picture = [&](const char* file,
                             const std::function<void(ConflictReviewSheet&)>& prepare) {
        ConflictReviewSheet sheet(workspace.jobs().front(), workspace, &window);
        sheet.open();
        prepare(sheet);
        runUntil([&] { return sheet.isVisible(); });
        QCoreApplication::processEvents();
        sheet.grab().save(out + QString::fromLatin1(file));
        sheet.reject();
    };
    picture("conflict-review.png", [](ConflictReviewSheet&) {});
    picture("conflict-review-rename.png", [](ConflictReviewSheet& sheet) {
        sheet.choose(QStringLiteral("Rename"));
        sheet.nameField().setText(QStringLiteral("a from the server.txt"));
    });
    return 0;
}
