// Saves pictures of the window's surfaces, to be looked at after a change to
// them: Go to Folder, its refusal alert, the error alert, the upload recovery
// sheet, the inspector for one local folder and for several server items,
// and the Preview window for a text, a picture and a file it does not show,
// and a local row's context menu.
//
// Usage (a real X server, not the offscreen platform):
//   xvfb-run -s "-screen 0 1400x900x24" main-window-sheets-screenshot OUTDIR

#include "testing/ChildProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/browser/BrowserTable.h"
#include "ui/main/BrowserPane.h"
#include "ui/main/FolderNavigationSheet.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SheetCoordinator.h"
#include "ui/main/WorkspaceMainWindowCommands.h"
#include "ui/preview/PreviewWindow.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/tests/FileRowTesting.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <functional>

using namespace tervalane;
using Pane = WorkspaceModel::Pane;

// Builds the window on a temporary home, then works through a list of steps from a repeating timer
// inside the event loop. The first step sets up a surface, the last saves one and quits, and those
// between save what the step before opened and set up the next. The exit code is 2 for a wrong
// argument count, 1 when a picture could not be saved or its widget was missing, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: main-window-sheets-screenshot OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/");
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    // The home folder is redirected before the application and the workspace exist, so that
    // neither starts on the user's own.
    environment.home(folder.path());
    QApplication application(argc, argv);

    WorkspaceModel workspace(nullptr, folder.file("workspace"));
    std::vector<FileRow> remote;
    for (const auto& [name, kind, size] :
         std::vector<std::tuple<std::string, EntryKind, std::optional<std::int64_t>>>{
             {"public_html", EntryKind::directory, std::nullopt},
             {"index.php", EntryKind::file, 12'345}}) {
        FileRow row = tervalane::testing::serverRow(name, kind, size, Date::now());
        // Octal, so the owner may read and write and the others may read. The entry is
        // dereferenced without a check: a server row has to carry one.
        row.remoteEntry->mode = 0644;
        remote.push_back(row);
    }
    workspace.setRemoteRows(remote);

    WorkspaceMainWindowCommands commands(workspace);
    MainWindow window(workspace, commands);
    workspace.setWorkspaceWindow(new WidgetWorkspaceWindow(&window));
    window.resize(1160, 800);
    window.show();
    workspace.setShowInspector(true);

    const std::string projects = folder.file("Projects");
    std::filesystem::create_directories(projects + "/site");
    tervalane::testing::writeTextFile(
        projects + "/readme.txt", "Deploy notes\n\n1. Build the site.\n2. Upload public_html.\n");
    // 4096 zero bytes, neither text nor a picture: the file the Preview window does not show.
    tervalane::testing::writeTextFile(projects + "/archive.bin", std::string(4096, '\0'));
    {
        QImage picture(640, 400, QImage::Format_RGB32);
        picture.fill(QColor(40, 90, 160));
        QPainter painter(&picture);
        painter.setBrush(QColor(240, 200, 60));
        // A circle of radius 120 around the middle of the 640 by 400 picture, so it spans 200 to
        // 440 across and 80 to 320 down and is not cut off.
        painter.drawEllipse(QPoint(320, 200), 120, 120);
        // Painting has to be over before the picture is written out below.
        painter.end();
        picture.save(QString::fromStdString(projects + "/logo.png"));
    }
    // Not awaited. What is left of the work runs in the event loop, and the rows have to be there
    // by the first step, 500 ms after the timer starts.
    QCoro::Task<> choice = workspace.useLocalFolder(projects, false);

    int status = 0;
    // A null widget counts as a failure, so callers can pass a surface that may not have come up.
    // A failure is kept in status and the remaining steps still run. The widget itself is drawn,
    // not the screen, so other windows do not appear in the picture.
    auto save = [&](QWidget* widget, const char* name) {
        if (!widget || !widget->grab().save(out + QString::fromLatin1(name)))
            status = 1;
    };
    // Lives outside the steps because one step opens the menu and the next saves and closes it.
    QMenu* contextMenu = nullptr;
    // Finds the row by name in the pane's current listing; a name that is not listed previews
    // nothing.
    auto previewLocal = [&](const std::string& name) {
        for (const FileRow& row : workspace.rows(Pane::local))
            if (row.name() == name)
                workspace.preview(row, Pane::local);
    };
    // Each step after the previous one has been drawn.
    std::vector<std::function<void()>> steps{
        [&] {
            workspace.setFocusedPane(Pane::local);
            for (const FileRow& row : workspace.rows(Pane::local))
                if (row.name() == "site")
                    workspace.setLocalSelection({row.id()});
        },
        [&] {
            save(&window, "inspector-local-folder.png");
            workspace.setFocusedPane(Pane::remote);
            // Ids of server rows can be written out, as the name followed by "#". For the local
            // folder above, the id is taken from the row instead.
            workspace.setRemoteSelection({"public_html#", "index.php#"});
        },
        [&] {
            save(&window.inspectorColumn(), "inspector-several.png");
            workspace.setRemoteSelection({"index.php#"});
        },
        [&] {
            save(&window.inspectorColumn(), "inspector-server-file.png");
            workspace.beginGoToFolder(Pane::local);
        },
        [&] {
            save(window.sheets().presented(), "go-to-folder.png");
            // The cast gives null both when nothing is presented and when it is another kind of
            // sheet. Either way there is no field to fill in, and the step ends as a failure.
            auto* sheet = qobject_cast<FolderNavigationSheet*>(window.sheets().presented());
            if (!sheet) {
                status = 1;
                return;
            }
            // This names a file, not a folder, so that pressing Go brings up the refusal for the
            // next step to save.
            sheet->field().setText("readme.txt");
            sheet->goButton().click();
        },
        [&] {
            // Looked up again rather than kept, since the sheet may be gone by now; a missing
            // sheet or alert then reaches save as null.
            auto* sheet = qobject_cast<FolderNavigationSheet*>(window.sheets().presented());
            save(sheet ? sheet->alert() : nullptr, "go-to-folder-refused.png");
            if (sheet && sheet->alert())
                sheet->alert()->done(0);
            // The alert goes first, then the sheet it belongs to, so that the error set below can
            // be the next thing presented.
            if (sheet)
                sheet->reject();
            workspace.setError("The server closed the connection.");
        },
        [&] {
            save(window.sheets().presented(), "error-alert.png");
            if (auto* alert = window.sheets().presented())
                alert->done(0);
            UploadBatch interrupted;
            interrupted.site = "files.example.com";
            interrupted.directory = "/public_html/assets";
            interrupted.state = "Needs Review";
            workspace.setUploadToRecover(interrupted);
        },
        [&] {
            save(window.sheets().presented(), "upload-recovery.png");
            if (auto* sheet = window.sheets().presented())
                sheet->reject();
            previewLocal("readme.txt");
        },
        [&] {
            save(&window.previewWindow(), "preview-text.png");
            previewLocal("logo.png");
        },
        [&] {
            save(&window.previewWindow(), "preview-image.png");
            previewLocal("archive.bin");
        },
        [&] {
            save(&window.previewWindow(), "preview-none.png");
            window.previewWindow().close();
            BrowserTable& table = window.pane(Pane::local).table();
            contextMenu = table.contextMenu(0);
            // popup returns at once, unlike exec, so this step ends with the menu still open and
            // the next one can save it.
            if (contextMenu)
                contextMenu->popup(table.mapToGlobal(QPoint(120, 60)));
        },
        [&] {
            save(contextMenu, "context-menu-local.png");
            if (contextMenu)
                contextMenu->close();
            application.quit();
        },
    };
    std::size_t next = 0;
    QTimer timer;
    timer.setInterval(500);
    // One step per tick: twelve steps at 500 ms take about six seconds and leave eleven pictures.
    // The index moves on even when a step returns early, so no step runs twice.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (next < steps.size())
            steps[next++]();
    });
    timer.start();
    application.exec();
    return status;
}
