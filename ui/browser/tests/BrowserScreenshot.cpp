// Shows both browser panes of a workspace with a few rows, a selection, a
// hidden column shown and an open rename, and saves the window as a PNG, to
// be looked at after a change to the table.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" browser-screenshot OUT.png

#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/browser/tests/BrowserTableTesting.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <cstdio>

using namespace tervalane;

// Exits with 0 when the image was saved, 1 when it was not and 2 for wrong arguments.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: browser-screenshot OUT.png\n");
        return 2;
    }
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    // The home folder is replaced before the application and the workspace exist, so that neither
    // starts out with the user's own settings.
    environment.home(folder.path());
    QApplication application(argc, argv);

    WorkspaceModel workspace(nullptr, folder.file("workspace"));
    tervalane::testing::RecordingFileOperations operations(workspace);
    const double now = Date::now().unixSeconds();
    // Dates count back from one shared moment: 0.5 gives a time 1800 seconds before now.
    const auto at = [&](double hoursAgo) {
        return Date::fromUnixSeconds(now - hoursAgo * 3600);
    };

    std::vector<FileRow> local;
    // Adds a row whose id is its full path, which the selection below has to repeat exactly.
    // Folders pass no size.
    const auto localRow = [&](const std::string& name, EntryKind kind,
                              std::optional<std::int64_t> size, double hoursAgo) {
        FileRow row("/home/me/" + name, name, kind, size, at(hoursAgo));
        row.localOwner = "me";
        row.localGroup = "staff";
        row.localMode = kind == EntryKind::directory ? 0755 : 0644;
        local.push_back(row);
    };
    localRow("Documents", EntryKind::directory, std::nullopt, 30);
    localRow("Photos", EntryKind::directory, std::nullopt, 200);
    localRow("report.final.pdf", EntryKind::file, 1'532'000, 2);
    localRow("notes.txt", EntryKind::file, 0, 0.5);
    // Wider than its column, to show how a name is cut off.
    localRow("a very long file name that does not fit in the column at all.tar.gz", EntryKind::file,
             734'003'200, 50);
    // Has to appear literally, tags and ampersand included.
    localRow("<b>not bold</b> & plain.html", EntryKind::file, 2'048, 400);
    workspace.setLocalRows(local);

    std::vector<FileRow> remote;
    // Unlike a local row, a remote one may lack a date; the optional is passed on empty.
    const auto remoteRow = [&](const std::string& name, EntryKind kind,
                               std::optional<std::int64_t> size, std::optional<double> hoursAgo) {
        std::optional<Date> modified;
        if (hoursAgo)
            modified = at(*hoursAgo);
        FileRow row = tervalane::testing::serverRow(name, kind, size, modified);
        row.remoteEntry->listingOwner = "deploy";
        row.remoteEntry->mode = kind == EntryKind::directory ? 02775 : 0640;
        remote.push_back(row);
    };
    remoteRow("public_html", EntryKind::directory, std::nullopt, 3);
    remoteRow("logs", EntryKind::directory, std::nullopt, 1);
    remoteRow("current", EntryKind::symbolicLink, std::nullopt, 72);
    remoteRow("backup-2026-12-01.sql.gz", EntryKind::file, 5'120'000'000, 400);
    remoteRow("index.php", EntryKind::file, 12'345, 26);
    // Neither size nor date, and a kind that is no file, folder or link: the row for the
    // placeholders.
    remoteRow("strange entry", EntryKind::unknown, std::nullopt, std::nullopt);
    workspace.setRemoteRows(remote);

    QWidget window;
    window.setWindowTitle("Tervalane");
    window.resize(1360, 420);
    auto* layout = new QHBoxLayout(&window);
    std::map<WorkspaceModel::Pane, std::vector<FileRowComparator>> sorting;
    std::map<WorkspaceModel::Pane, BrowserTable*> tables;
    // Lists the pane in its current sort order and gives the table the rows with their revision
    // and selection. The table must already be in the map, as a missing key would yield a null
    // pointer.
    const auto push = [&](WorkspaceModel::Pane pane) {
        const auto& listing = workspace.listing(pane, sorting[pane]);
        tables[pane]->update({listing.rows, listing.revision,
                              pane == WorkspaceModel::Pane::local ? workspace.localSelection()
                                                                  : workspace.remoteSelection(),
                              std::nullopt});
    };
    for (const auto pane : {WorkspaceModel::Pane::local, WorkspaceModel::Pane::remote}) {
        auto* table = new BrowserTable(workspace, pane, operations);
        table->sortingChanged = [&, pane](std::vector<FileRowComparator> order) {
            sorting[pane] = std::move(order);
            push(pane);
        };
        tables[pane] = table;
        // The layout makes the window the table's parent, which then deletes it; the map only
        // borrows the pointer.
        layout->addWidget(table);
    }
    workspace.setRelativeDates(true);
    // Both columns are hidden by default, and the fresh home holds no saved layout, so one toggle
    // shows them.
    tables[WorkspaceModel::Pane::remote]->toggleColumn("Permissions");
    tables[WorkspaceModel::Pane::remote]->toggleColumn("Owner");
    window.show();
    // Lets the initial sort orders arrive before the selections are pushed.
    QApplication::processEvents();
    workspace.setLocalSelection({"/home/me/report.final.pdf", "/home/me/notes.txt"});
    workspace.setRemoteSelection({"index.php#"});
    push(WorkspaceModel::Pane::local);
    push(WorkspaceModel::Pane::remote);
    // Comes after the push, since the rename opens on the row selected in the table.
    tables[WorkspaceModel::Pane::remote]->beginRename();

    // Stays a failure unless the timer gets to save the image.
    int status = 1;
    // Half a second of running event loop lets the window paint before it is grabbed. Capturing by
    // reference is sound because exec() returns before these locals go out of scope.
    QTimer::singleShot(500, [&] {
        status = window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        application.quit();
    });
    application.exec();
    return status;
}
