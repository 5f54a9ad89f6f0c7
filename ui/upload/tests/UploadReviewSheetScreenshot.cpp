// Saves pictures of the upload review sheet, to be looked at after a change
// to it: on OpenSSH two items into the current folder, one item with the
// options open and a replacing rule, and on proftpd (FTP with TLS) the new
// folder it starts with.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" upload-review-sheet-screenshot OUTDIR

#include "testing/MainThreadDriver.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ServerConnection.h"
#include "testing/TemporaryFolder.h"
#include "ui/upload/UploadReviewSheet.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QToolButton>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace tervalane;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: upload-review-sheet-screenshot OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    environment.home(folder.path());
    QApplication application(argc, argv);
    tervalane::testing::MainThreadDriver driver;
    // A picture is taken whether or not the wait ended in time.
    const auto runUntil = [&](const std::function<bool()>& done) {
        (void)driver.runUntil(done, std::chrono::seconds(20));
    };

    const std::string shown = folder.file("Projects");
    std::filesystem::create_directories(shown + "/Archive");
    for (const char* name : {"report.txt", "summary.pdf"})
        std::ofstream(shown + "/" + name) << name;

    int failures = 0;
    QWidget window;
    window.resize(900, 600);
    window.show();
    const auto picture = [&](tervalane::testing::Server kind, const char* file,
                             std::initializer_list<const char*> names,
                             const std::function<void(UploadReviewSheet&)>& prepare) {
        tervalane::testing::ServerConnection server(kind);
        std::filesystem::create_directories(server.server().rootFile("public_html/images"));
        WorkspaceModel workspace(nullptr, folder.file(std::string("workspace-") + file));
        auto restoring = workspace.restoreQueue();
        auto choosing = workspace.useLocalFolder(shown, true);
        runUntil([&] {
            return workspace.journalReady() && workspace.localDirectory() && !workspace.localBusy();
        });
        bool connected = false;
        workspace.connect(server.connection(),
                          RemotePath::absolute(server.server().remotePath("public_html/images")),
                          [&](std::exception_ptr) { connected = true; });
        runUntil([&] { return connected && !workspace.remoteBusy(); });
        std::set<std::string> ids;
        for (const char* name : names)
            for (const FileRow& row : workspace.localRows())
                if (row.name() == name)
                    ids.insert(row.id());
        workspace.setLocalSelection(ids);

        UploadReviewSheet sheet(workspace, &window);
        sheet.open();
        runUntil([&] { return sheet.isVisible(); });
        if (prepare)
            prepare(sheet);
        QCoreApplication::processEvents();
        if (!sheet.grab().save(out + QString::fromLatin1(file)))
            ++failures;
        sheet.reject();
    };
    picture(tervalane::testing::Server::openSsh, "sftp-two-items.png", {"report.txt", "Archive"},
            {});
    picture(tervalane::testing::Server::openSsh, "sftp-replacing.png", {"report.txt"},
            [](UploadReviewSheet& sheet) {
                sheet.optionsToggle().click();
                sheet.filePolicyPicker().setCurrentIndex(
                    sheet.filePolicyPicker().findData(int(UploadBatch::ExistingFile::newer)));
            });
    picture(tervalane::testing::Server::proftpdFtpWithTls, "ftp-new-folder.png", {"summary.pdf"},
            {});
    return failures == 0 ? 0 : 1;
}
