// How the transfers popover copes with 10,000 queued downloads while 8 run:
// the list is shown offscreen at its 390-point width, the running rows are
// sampled every 250 ms, and each period ends in one coalesced rebuild and
// diff. Prints the rebuild (median, 99th percentile, worst), the painting of
// the visible page, the toolbar button's values and the memory the rows
// take. The aim is a rebuild within 5 ms and a page within 16 ms; nothing is
// asserted.
//
// Usage: transfer-list [--queued N] [--periods P]
//        (defaults 10000 and 200; run the optimised build)

#include "bench/BenchmarkSupport.h"
#include "testing/ManualTimerSource.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/transfers/TransferButtonValues.h"
#include "ui/transfers/TransferPopover.h"
#include "workspace/WorkspaceModel.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QListView>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace tervalane;
using tervalane::bench::seconds;
using tervalane::bench::Spread;
using tervalane::bench::spread;

namespace {

// Jobs with an index below this are the running ones. queuedJobs puts them first, and the sampling
// loop in main relies on that.
constexpr int runningCount = 8;

// Resident memory of this process in KiB.
long residentKiB() {
    // The line reads like "VmRSS:   51200 kB". Past the six characters of the label, stol skips
    // the blanks and stops at the unit. Without such a line the result is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Runs every posted event, and what those post, until none is left.
void drain() {
    // processEvents returns true as long as it handled something and does not wait for more, so
    // the loop ends with the first pass that finds nothing.
    auto* dispatcher = QThread::currentThread()->eventDispatcher();
    while (dispatcher->processEvents(QEventLoop::AllEvents)) {
    }
}

// Downloads as the launch restore and admission leave them: one server,
// one folder, sizes of a few megabytes, created a second apart.
std::vector<DownloadJob> queuedJobs(int count) {
    std::vector<DownloadJob> jobs;
    jobs.reserve(static_cast<std::size_t>(count + runningCount));
    for (int i = 0; i < count + runningCount; ++i) {
        DownloadJob job;
        job.record.id = Uuid::random();
        job.record.created = Date::fromSecondsSinceReferenceDate(800'000'000 + i);
        job.record.endpoint.host = "files.example.com";
        job.record.endpoint.port = 22;
        job.record.endpoint.username = "ada";
        job.record.parent = {"pub", "archive", "2026"};
        // The queued sizes are spread by a fixed formula, so runs are comparable: job 8 gets
        // 1,000,000 + 63,352 bytes, and none reaches 51,000,000. The running ones get 4 GB, far
        // more than the sampling adds at the default periods, so they stay unfinished.
        const std::int64_t size =
            i < runningCount ? 4'000'000'000 : 1'000'000 + std::int64_t(i) * 7919 % 50'000'000;
        job.record.file = RemoteEntry("part-" + std::to_string(i) + ".bin", EntryKind::file, size,
                                      "20260101000000");
        job.record.detail = "Waiting for a free transfer slot.";
        job.state = i < runningCount ? DownloadJob::State::running : DownloadJob::State::queued;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// Gives each job a queue entry under its own id, in the order of the vector. The entries of
// waiting jobs ask to run as well; what sets them apart is the state of the job.
TransferQueueCoordinator::Entries entriesFor(const std::vector<DownloadJob>& jobs) {
    TransferQueueCoordinator::Entries entries;
    std::int64_t order = 0;
    for (const DownloadJob& job : jobs) {
        TransferQueueEntry entry;
        entry.key = {TransferQueueID::Direction::download, job.id()};
        // The entry keeps the count from 0, while the priority below sees it already raised by
        // one. The job at index 49 is thus low and the one at 99 high. 100 is also a multiple of
        // 50, so the test for high has to come first.
        entry.order = order++;
        // Every hundredth one raised, every fiftieth lowered.
        entry.priority = order % 100 == 0  ? TransferQueuePriority::high
                         : order % 50 == 0 ? TransferQueuePriority::low
                                           : TransferQueuePriority::normal;
        entry.desired = TransferQueueIntent::running;
        entries.emplace(entry.key, std::move(entry));
    }
    return entries;
}

} // namespace

int main(int argc, char** argv) {
    int queued = 10'000;
    int periods = 200;
    // Unknown names are skipped together with their value. atoi gives 0 for text, which the clamps
    // turn into an empty queue or a single period; at least one is needed, as the average below
    // divides by periods.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--queued") == 0)
            queued = std::max(0, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--periods") == 0)
            periods = std::max(1, std::atoi(argv[i + 1]));
    }
    // Has to happen before QApplication is made, which picks its platform plugin then. A platform
    // set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    environment.home(folder.path());
    QApplication application(argc, argv);
    // Time for the workspace's timers passes only through advance, so the loop below decides when
    // a rebuild falls due, whatever the speed of the machine.
    testing::ManualTimerSource timers;

    // Taken after QApplication is up, so that Qt's own start does not count as memory of the rows.
    const long baseKiB = residentKiB();
    WorkspaceModel workspace(nullptr, folder.file("workspace"), timers);
    std::vector<DownloadJob> jobs = queuedJobs(queued);
    workspace.transferQueue().setEntries(entriesFor(jobs));
    workspace.setJobs(jobs);
    const long rowsKiB = residentKiB();

    TransferPopover popover(workspace);
    // show alone leaves work in the event queue; draining it within the timing takes in the first
    // rebuild and the layout.
    const double showSeconds = seconds([&] {
        popover.show();
        drain();
    });
    const long popoverKiB = residentKiB();
    QListView& list = popover.list();

    std::vector<double> rebuilds;
    std::vector<double> pages;
    std::vector<double> buttons;
    std::int64_t changedRows = 0;
    // Connected after the first showing, so just the changes of the periods count. Both ends of
    // the range are included: rows 0 to 7 add 8.
    QObject::connect(&popover.presenter().list(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& first, const QModelIndex& last) {
                         changedRows += last.row() - first.row() + 1;
                     });
    for (int period = 0; period < periods; ++period) {
        // Five samples a period, each published as the dispatcher does.
        for (int sample = 0; sample < 5; ++sample) {
            for (int i = 0; i < runningCount; ++i) {
                DownloadJob& job = jobs[static_cast<std::size_t>(i)];
                const std::int64_t size = *job.record.file.size();
                // Row 0 gains 4,096 bytes a sample and row 7 32,768, so the rows differ in
                // progress. After the default 1,000 samples row 7 stands at 32,768,000 bytes; min
                // holds a longer run at the file's size.
                job.received = std::min(size, job.received + 4'096 * (i + 1));
                job.bytesPerSecond = 80'000 * (i + 1);
            }
            workspace.setJobs(jobs);
            // Five steps of 49 ms make 245, just short of the period's 250. Publishing the samples
            // and draining their events thus stays out of the timing below.
            timers.advance(std::chrono::milliseconds(49));
            drain();
        }
        // The last 5 ms complete the period and set off the coalesced rebuild, which is then timed
        // by itself. The steps must still add up to 250 if either number changes.
        rebuilds.push_back(1000 * seconds([&] {
                               timers.advance(std::chrono::milliseconds(5));
                               drain();
                           }));
        // repaint paints at once, within the timing, where update would merely ask for a later
        // paint event.
        pages.push_back(1000 * seconds([&] { list.viewport()->repaint(); }));
        // The values are thrown away here, as the cost of working them out is what counts; they
        // are fetched once more after the loop for printing.
        buttons.push_back(1000 * seconds([&] { transferButtonValues(workspace); }));
    }
    const Spread rebuild = spread(rebuilds);
    const Spread page = spread(pages);
    const Spread button = spread(buttons);
    const TransferButtonValues values = transferButtonValues(workspace);

    std::printf("transfer list, %d queued and %d running downloads, %d periods of 250 ms, "
                "%d × %d offscreen\n",
                queued, runningCount, periods, popover.width(), popover.height());
    std::printf("%-40s %10s\n", "measure", "value");
    std::printf("%-40s %8.1f ms\n", "showing (first rebuild and layout)", 1000 * showSeconds);
    std::printf("%-40s %10lld\n", "rebuilds",
                static_cast<long long>(popover.presenter().rebuilds()));
    // An average over the periods: 1,600 changed rows in 200 periods print as 8.0.
    std::printf("%-40s %10.1f\n", "rows redrawn per rebuild",
                double(changedRows) / double(periods));
    std::printf("%-40s %8.2f ms\n", "rebuild and diff, median", rebuild.median);
    std::printf("%-40s %8.2f ms\n", "rebuild and diff, 99th percentile", rebuild.p99);
    std::printf("%-40s %8.2f ms\n", "rebuild and diff, worst", rebuild.worst);
    std::printf("%-40s %8.2f ms\n", "visible page painted, median", page.median);
    std::printf("%-40s %8.2f ms\n", "visible page painted, 99th percentile", page.p99);
    std::printf("%-40s %8.2f ms\n", "visible page painted, worst", page.worst);
    std::printf("%-40s %8.2f ms\n", "button values, median", button.median);
    std::printf("%-40s %8.2f ms\n", "button values, worst", button.worst);
    // The temporary byte array behind constData lives until the whole printf call is over, so the
    // pointer holds. A missing fraction prints as "none".
    std::printf("%-40s %10s\n", "button fraction",
                values.fraction ? QString::number(*values.fraction, 'f', 4).toUtf8().constData()
                                : "none");
    std::printf("%-40s %s\n", "button summary", values.accessibilitySummary.toUtf8().constData());
    // Differences between the readings taken before the workspace, after its rows and after the
    // popover was shown, so each step carries just its own growth.
    std::printf("%-40s %8ld KiB\n", "memory: workspace rows", rowsKiB - baseKiB);
    std::printf("%-40s %8ld KiB\n", "memory: popover and its list", popoverKiB - rowsKiB);
    std::printf("%-40s %8ld KiB\n", "resident at the end", residentKiB());
    return 0;
}
