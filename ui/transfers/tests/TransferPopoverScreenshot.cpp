// Shows the transfers popover with running, queued, failed and completed
// rows under its toolbar button, beside the button's four icons (progress,
// review, paused, idle), with the Actions menu of a waiting download open,
// and saves the screen as a PNG to be looked at after a change to these
// views.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" transfer-popover-screenshot OUT.png

#include "store/SiteStore.h"
#include "store/tests/QueueTesting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "transfer/TransferPreparation.h"
#include "ui/transfers/TransferPopover.h"
#include "ui/transfers/TransferToolbarButton.h"
#include "ui/transfers/tests/TransferRowTesting.h"
#include "workspace/WorkspaceModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tervalane;
using tervalane::testing::download;
using tervalane::testing::uploadRow;
using Job = DownloadJob::State;

// Builds the models and the window first and leaves the rest to timers that run inside exec():
// rows at 300 ms, popover at 700, menu at 1200, picture at 2000. The gaps give the views time to
// draw, and each step relies on the one before. Wrong usage returns 2, otherwise the result is
// that of the screenshot command.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: transfer-popover-screenshot OUT.png\n");
        return 2;
    }
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    // Redirected before the application and the workspaces exist, so whatever looks up the home
    // folder from then on finds the temporary one.
    environment.home(folder.path());
    QApplication application(argc, argv);

    // Held by pointer, so the references handed out below stay valid when the vector grows.
    std::vector<std::unique_ptr<WorkspaceModel>> workspaces;
    const auto workspace = [&](const char* name) -> WorkspaceModel& {
        workspaces.push_back(std::make_unique<WorkspaceModel>(nullptr, folder.file(name)));
        return *workspaces.back();
    };

    WorkspaceModel& shown = workspace("shown");
    // The waiting downloads are in the restored queue, so their rows can be
    // moved; a file operation holds the dispatcher, no server stands behind them.
    std::vector<QCoro::Task<>> tasks;
    // The tasks are kept here and not awaited; the event loop at the end of main carries them on.
    tasks.push_back(shown.restoreQueue());
    shown.setChangingFiles(true);
    const auto preparation =
        std::make_shared<TransferPreparation>(CancellationToken::make(), std::nullopt);
    // 19.5 of 48 million bytes is about 41 percent. The next row has no total size, so both kinds
    // of running download are in the picture.
    DownloadJob running =
        download(Job::running, 48'000'000, 19'500'000, 2'400'000, "ubuntu-24.04-live-server.iso");
    DownloadJob unknown = download(Job::running, std::nullopt, 5'300'000, 900'000, "dump.sql.gz");
    DownloadJob queued = download(Job::queued, 1'200'000, 0, 0, "queued.pdf");
    DownloadJob waiting = download(Job::paused, 3'000'000, 1'000'000, 0, "photos-2025.zip");
    waiting.record.detail = "Paused by user.";
    DownloadJob failed = download(Job::failed, 10'000, 0, 0, "secrets.txt");
    failed.record.detail = "The server refused the download: permission denied (transport 78, "
                           "server reply 550).";
    DownloadJob done = download(Job::completed, 800'000, 800'000, 0, "notes.md");
    done.record.detail = "Downloaded to ~/Downloads.";
    done.record.created = tervalane::testing::at(799'999'000);
    UploadProgress progress(0, 10'000'000, 0);
    // 2,500,000 of 10,000,000 bytes puts the upload at a quarter.
    progress.sample(2'500'000, 2);
    UploadBatch uploading = uploadRow("Uploading", progress);
    uploading.activeName = "site-backup.tar";
    // Filled by admit and read by the later timer that opens the menu, hence declared outside
    // both.
    std::vector<Uuid> waitingIDs;
    // setJobs puts a complete list in place, so it comes before the didAdmit calls that add the
    // waiting rows to it.
    const auto admit = [&] {
        std::vector<DownloadJob> jobs{running, unknown, waiting, failed, done};
        for (DownloadJob& job : jobs)
            job.record.endpoint = TransferRecord::Endpoint(tervalane::testing::ftpConnection());
        shown.setJobs(std::move(jobs));
        shown.setUploads({uploading});
        // The name with tags in it makes visible whether the views draw names as plain text.
        for (const char* name : {"quarterly-report.pdf", "<b>report</b>.pdf", "photos.zip"}) {
            TransferRecord record =
                tervalane::testing::downloadRecord(Uuid::random(), TransferRecord::State::queued);
            record.file = RemoteEntry(name, EntryKind::file, 1'200'000, std::nullopt);
            // Saved before didAdmit, so the transfer is already in the store when the queue takes
            // it in.
            shown.store()->saveTransfer(record);
            waitingIDs.push_back(record.id);
            tasks.push_back(
                shown.didAdmit(record, tervalane::testing::ftpConnection(), preparation));
        }
    };

    QWidget window;
    window.setWindowTitle(QStringLiteral("Transfers"));
    auto* column = new QVBoxLayout(&window);
    auto* strip = new QHBoxLayout;
    column->addLayout(strip);
    auto* main = new TransferToolbarButton(shown);
    main->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    strip->addWidget(main);

    // The other buttons get a workspace each, since the icon follows the state of the model: one
    // failed job, one queued job under a paused queue, nothing at all, and one running job of
    // unknown size.
    WorkspaceModel& review = workspace("review");
    review.setJobs({failed});
    WorkspaceModel& paused = workspace("paused");
    paused.setJobs({queued});
    paused.setQueuePaused(true);
    WorkspaceModel& idle = workspace("idle");
    WorkspaceModel& spinning = workspace("spinning");
    spinning.setJobs({unknown});
    for (WorkspaceModel* model : {&spinning, &review, &paused, &idle}) {
        auto* button = new TransferToolbarButton(*model);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        strip->addWidget(button);
    }
    strip->addStretch();
    column->addStretch();
    // A low window near the top left corner leaves the screen below it free for the popover and
    // the menu.
    window.setGeometry(40, 40, 520, 110);
    window.show();

    // Stays 1 if the loop ends before the picture is taken.
    int status = 1;
    QTimer::singleShot(300, [&] { admit(); });
    QTimer::singleShot(700, [&] { shown.setShowTransfers(true); });
    QTimer::singleShot(1200, [&] {
        TransferListView& list = main->popover().list();
        const TransferListModel& rows = main->popover().presenter().list();
        // The second waiting download has another one before and after it. It is scrolled into
        // view first, so the menu opens on a visible row.
        const QModelIndex index = rows.index(rows.rowOf(waitingIDs[1]));
        list.scrollTo(index, QAbstractItemView::PositionAtCenter);
        list.openMenu(index);
    });
    QTimer::singleShot(2000, [&] {
        // Captures the root window, because the popover and the menu lie outside the main window.
        // execute() blocks until the command ends, so the application quits after the file is
        // written.
        status = QProcess::execute(
            QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), QString::fromLocal8Bit(argv[1])});
        application.quit();
    });
    application.exec();
    return status;
}
