/*
 * Gives tests a main window over a real workspace whose commands are recorded instead of carried
 * out. The fixture hands its RecordingCommands to the window; a test sets the answers, drives the
 * window or the workspace, and compares the recorded calls in order. The window is built but not
 * shown, so a test can prepare the answers before start-up runs.
 */
#pragma once

#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/browser/tests/BrowserTableTesting.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowCommands.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

namespace tervalane::testing {

// Stands in for the workspace members the window calls that are not built
// yet: answers are set by the test, and every call is written down.
class RecordingCommands final : public MainWindowCommands {
public:
    // Entries stand in call order. The can... questions and the two token getters answer without
    // adding one, so asking again does not disturb a comparison.
    std::vector<std::string> calls;
    bool download = false;
    bool upload = false;
    bool chooseLocal = false;
    bool changeFiles = false;
    bool localFolderAllowed = true;
    bool remoteFolderAllowed = true;
    // Null means that nothing is running that could be cancelled. A test may swap the token at any
    // time, and the next call returns the new one.
    std::shared_ptr<CancellationToken> fileToken;
    std::shared_ptr<CancellationToken> previewDownload;
    // Set: the queue restore ends only when this fires.
    bool holdQueue = false;
    QTimer queueRestored;

    // The wait in restoreQueue needs one timeout. 20 ms leaves a test time to look at the calls
    // made before the queue is restored.
    RecordingCommands() {
        queueRestored.setSingleShot(true);
        queueRestored.setInterval(20);
    }

    void startMonitoring() override { calls.push_back("startMonitoring"); }
    // Without holdQueue both entries are written before the call returns. With it the coroutine is
    // suspended until the timer fires, which takes a running event loop, and then writes to calls,
    // so this object has to live until then.
    QCoro::Task<> restoreQueue() override {
        calls.push_back("restoreQueue");
        if (holdQueue) {
            queueRestored.start();
            co_await queueRestored;
        }
        calls.push_back("queue restored");
    }
    QCoro::Task<> restoreFolderOnce() override {
        calls.push_back("restoreFolderOnce");
        co_return;
    }
    bool canDownload() override { return download; }
    void enqueueDownloads() override { calls.push_back("enqueueDownloads"); }
    bool canBeginUpload() override { return upload; }
    void beginUpload() override { calls.push_back("beginUpload"); }
    void presentUpload() override { calls.push_back("presentUpload"); }
    bool canChooseLocal() override { return chooseLocal; }
    void chooseLocalFolder() override { calls.push_back("chooseLocalFolder"); }
    // Writes one entry per path: a drop of two files gives two entries, and an empty drop none.
    bool receiveDrop(const std::vector<std::string>& paths, Pane) override {
        for (const std::string& path : paths)
            calls.push_back("receiveDrop " + path);
        return true;
    }
    bool canNavigateDroppedLocalFolder(const std::string&) override { return localFolderAllowed; }
    bool navigateDroppedLocalFolder(const std::string& path) override {
        calls.push_back("open local " + path);
        return true;
    }
    bool canNavigateDroppedRemoteFolder(const PromisedSelection&) override {
        return remoteFolderAllowed;
    }
    bool navigateDroppedRemoteFolder(const PromisedSelection& selection) override {
        // Names the first entry alone, and the selection must not be empty.
        calls.push_back("open remote " + selection.entries.front().name());
        return true;
    }
    std::shared_ptr<CancellationToken> fileOperationToken() override { return fileToken; }
    std::shared_ptr<CancellationToken> previewToken() override { return previewDownload; }
    void openAuxiliaryWindow(WorkspaceModel::AuxiliaryWindow) override {
        calls.push_back("openAuxiliaryWindow");
    }
    bool canChangeFiles(Pane) override { return changeFiles; }
    void copyLocation(const FileRow& row, Pane) override {
        calls.push_back("copyLocation " + row.name());
    }
    void preview(const FileRow& row, Pane) override { calls.push_back("preview " + row.name()); }
    void editRemote(const FileRow& row, bool usingPreferredEditor) override {
        calls.push_back((usingPreferredEditor ? "editRemote preferred " : "editRemote ") +
                        row.name());
    }
    void requestFileOperation(FileRequest request, Pane,
                              const std::optional<FileRow>& row) override {
        // Indexed by the value of the request, so the order has to follow FileRequest and a new
        // kind needs a name here. Value 1 on a row "a" is written as "request move a", and without
        // a row as "request move".
        static const char* const names[] = {"newFolder", "move", "duplicate"};
        calls.push_back(std::string("request ") + names[static_cast<int>(request)] +
                        (row ? " " + row->name() : ""));
    }
    void showInFileManager(const std::string& path) override {
        calls.push_back("showInFileManager " + path);
    }
    void editPermissions(const std::vector<RemoteEntry>& entries) override {
        std::string names;
        // Each name brings its own leading space, so entries a and b are written as
        // "editPermissions a b".
        for (const RemoteEntry& entry : entries)
            names += " " + entry.name();
        calls.push_back("editPermissions" + names);
    }
};

// A main window over a root workspace on a real store and preference file
// in a fresh home folder.
class MainWindowTest : public ::testing::Test {
protected:
    using Pane = WorkspaceModel::Pane;

    MainWindowTest() {
        // Set before the workspace is created, so that its preference file lies in the fresh
        // folder.
        environment.home(folder.path());
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        window = std::make_unique<MainWindow>(*workspace, commands);
        workspace->setWorkspaceWindow(new WidgetWorkspaceWindow(window.get()));
        window->resize(1160, 800);
    }

    // Waits until the window is exposed, so that checks of visibility and focus can follow. A
    // failed assertion here ends this helper, not the test that called it.
    void showWindow() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The order of the members matters. The application comes first because the timer in commands
    // and the widgets need it. Destruction runs backwards: the window goes before the workspace
    // and the commands it refers to, and the folder goes after them.
    QApplication& application = widgetApplication();
    TemporaryFolder folder;
    ScopedEnvironment environment;
    RecordingCommands commands;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<MainWindow> window;
};

} // namespace tervalane::testing
