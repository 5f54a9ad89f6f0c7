// How a browser table copes with a folder of 100,000 entries: the model
// reset when the listing arrives, the paint time of each frame while
// scrolling page by page through all of it, a header click from the click
// through the workspace's sorted listing to the repainted frame, and the
// memory the rows take. Offscreen at 1160 × 800; the aim is a frame within
// 16 ms. Prints its figures; nothing is asserted.
//
// Usage: browser-table [--rows N] [--pages P]
//        (defaults 100000 and every page; run the optimised build)

#include "bench/BenchmarkSupport.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/browser/BrowserTable.h"
#include "ui/browser/FileTable.h"
#include "ui/browser/FileTableModel.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <array>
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

// Resident memory of this process in KiB.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Server rows of a crowded folder: a folder every fiftieth entry, files of
// a dozen types, some without a size or a date.
std::vector<FileRow> crowdedRows(int count) {
    static constexpr std::array<const char*, 12> extensions{
        "txt", "pdf", "jpg", "png", "tar.gz", "c", "html", "json", "mp3", "zip", "log", ""};
    std::vector<FileRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    const double now = Date::now().unixSeconds();
    for (int i = 0; i < count; ++i) {
        const bool folder = i % 50 == 0;
        const char* extension = extensions[static_cast<std::size_t>(i) % extensions.size()];
        std::string name = "entry-" + std::to_string(i * 7919 % count);
        if (!folder && *extension)
            name += std::string(".") + extension;
        const EntryKind kind = folder ? EntryKind::directory : EntryKind::file;
        std::optional<std::int64_t> size;
        if (!folder && i % 13 != 0)
            size = static_cast<std::int64_t>(i) * 104729 % 5'000'000'000LL;
        std::optional<Date> modified;
        if (i % 17 != 0)
            modified = Date::fromUnixSeconds(now - (i % 100'000) * 613.0);
        FileRow row(name + "#", name, kind, size, modified);
        row.remoteEntry = RemoteEntry(name, kind, size);
        row.remoteEntry->listingOwner = "owner";
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    int rowCount = 100'000;
    int pageLimit = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rows") == 0)
            rowCount = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--pages") == 0)
            pageLimit = std::atoi(argv[i + 1]);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    environment.home(folder.path());
    QApplication application(argc, argv);

    const long baseKiB = residentKiB();
    WorkspaceModel workspace(nullptr, folder.file("workspace"));
    std::vector<FileRow> rows;
    const double makeSeconds = seconds([&] { rows = crowdedRows(rowCount); });
    workspace.setRemoteRows(std::move(rows));
    const long rowsKiB = residentKiB();

    QWidget window;
    window.resize(1160, 800);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* table = new BrowserTable(workspace, WorkspaceModel::Pane::remote);
    layout->addWidget(table);
    std::vector<FileRowComparator> sorting{FileRowComparator{}};
    const auto push = [&] {
        const auto& listing = workspace.listing(WorkspaceModel::Pane::remote, sorting);
        table->update({listing.rows, listing.revision, workspace.remoteSelection(), std::nullopt});
    };
    window.show();
    QApplication::processEvents();

    double sortSeconds = 0;
    const double resetSeconds = seconds([&] {
        sortSeconds = seconds([&] { workspace.listing(WorkspaceModel::Pane::remote, sorting); });
        push();
    });
    const long tableKiB = residentKiB();
    // The first sort is the header's, handed over on the next turn.
    table->sortingChanged = [&](std::vector<FileRowComparator> order) {
        sorting = std::move(order);
        push();
    };
    QApplication::processEvents();

    FileTable& view = table->table();
    QScrollBar& scroll = *view.verticalScrollBar();
    std::vector<double> frames;
    for (int page = 0; scroll.value() < scroll.maximum() && page != pageLimit; ++page) {
        scroll.setValue(scroll.value() + scroll.pageStep());
        frames.push_back(1000 * seconds([&] { view.viewport()->repaint(); }));
    }
    const Spread scrolling = spread(frames);

    // From the click on "Size" through the new listing to the painted frame.
    QHeaderView& header = *view.horizontalHeader();
    const QPoint sizeHeader(header.sectionViewportPosition(1) + header.sectionSize(1) / 2,
                            header.height() / 2);
    const double clickSeconds = seconds([&] {
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {}, sizeHeader);
        view.viewport()->repaint();
    });
    const bool sortedBySize =
        !sorting.empty() && sorting.front().key == FileRowComparator::Key::sizeSortKey;

    std::printf("browser table, %d rows, %d × %d offscreen\n", rowCount, window.width(),
                window.height());
    std::printf("%-36s %10s\n", "measure", "value");
    std::printf("%-36s %8.1f ms\n", "making the rows", 1000 * makeSeconds);
    std::printf("%-36s %8.1f ms\n", "model reset (with the sort)", 1000 * resetSeconds);
    std::printf("%-36s %8.1f ms\n", "  of which the sort by name", 1000 * sortSeconds);
    std::printf("%-36s %10zu\n", "frames painted (page by page)", frames.size());
    std::printf("%-36s %8.2f ms\n", "frame, median", scrolling.median);
    std::printf("%-36s %8.2f ms\n", "frame, 99th percentile", scrolling.p99);
    std::printf("%-36s %8.2f ms\n", "frame, worst", scrolling.worst);
    std::printf("%-36s %8.1f ms%s\n", "header click to repainted frame", 1000 * clickSeconds,
                sortedBySize ? "" : " (the click did not sort)");
    std::printf("%-36s %8ld KiB\n", "memory: workspace rows", rowsKiB - baseKiB);
    std::printf("%-36s %8ld KiB\n", "memory: table (copy and sort)", tableKiB - rowsKiB);
    std::printf("%-36s %8ld KiB\n", "resident at the end", residentKiB());
    return 0;
}
