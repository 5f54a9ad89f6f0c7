#pragma once

#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/browser/BrowserTable.h"
#include "ui/browser/FileTable.h"
#include "ui/browser/FileTableModel.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/WorkspaceModel.h"
#include "workspace/tests/FileRowTesting.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tervalane::testing {

// Never destroyed: tearing the application down among the exit handlers
// would meet Qt's own statics already gone.
inline QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// Stands in for the workspace's file operations until they are built: a row
// may be deleted and renamed when it is listed in its pane and is a file or
// folder; every command is written down instead of done.
class RecordingFileOperations final : public BrowserFileOperations {
public:
    explicit RecordingFileOperations(WorkspaceModel& workspace) : workspace_(workspace) {}

    std::vector<std::string> calls;

    bool copy(const std::vector<FileRow>& rows, Pane) override {
        calls.push_back("copy " + names(rows));
        return true;
    }
    bool canPaste(Pane) override { return false; }
    bool paste(Pane) override { return false; }
    bool canDelete(const std::vector<FileRow>& rows, Pane pane) override {
        return changeable(rows, pane);
    }
    void requestDeletion(const std::vector<FileRow>& rows, Pane) override {
        calls.push_back("delete " + names(rows));
    }
    void renameInline(const BrowserRename& rename, const std::string& newName) override {
        calls.push_back("rename " + rename.row.name() + " to " + newName);
    }

private:
    static std::string names(const std::vector<FileRow>& rows) {
        std::string text;
        for (const FileRow& row : rows)
            text += (text.empty() ? "" : ",") + row.name();
        return text;
    }
    bool changeable(const std::vector<FileRow>& rows, Pane pane) {
        const std::vector<FileRow>& listed = workspace_.rows(pane);
        return !rows.empty() && std::all_of(rows.begin(), rows.end(), [&](const FileRow& row) {
            return row.kind() != EntryKind::unknown &&
                   std::find(listed.begin(), listed.end(), row) != listed.end();
        });
    }

    WorkspaceModel& workspace_;
};

// A window with both panes of a workspace over a real preference file in a
// fresh home folder, pushed the way the main window pushes them: the
// workspace's sorted listing for the pane's sort order.
class BrowserTableTest : public ::testing::Test {
protected:
    using Pane = WorkspaceModel::Pane;

    BrowserTableTest() {
        environment.home(folder.path());
        adapter = new WidgetWorkspaceWindow(&window);
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        workspace->setWorkspaceWindow(adapter);
        operations = std::make_unique<RecordingFileOperations>(*workspace);
        window.resize(1000, 500);
        new QHBoxLayout(&window);
        window.layout()->addWidget(outside);
    }

    BrowserTable& make(Pane pane) {
        auto table = std::make_unique<BrowserTable>(*workspace, pane, *operations);
        table->sortingChanged = [this, pane](std::vector<FileRowComparator> order) {
            sorting[pane] = std::move(order);
            push(pane);
        };
        window.layout()->addWidget(table.get());
        BrowserTable& made = *table;
        tables[pane] = std::move(table);
        return made;
    }

    void push(Pane pane) {
        const WorkspaceModel::ListingCache& listing = workspace->listing(pane, sorting[pane]);
        const auto& request = workspace->browserFocusRequest();
        tables.at(pane)->update(
            {listing.rows, listing.revision,
             pane == Pane::local ? workspace->localSelection() : workspace->remoteSelection(),
             request ? std::optional<Uuid>(request->id()) : std::nullopt});
    }

    void showWindow() {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The names in the order the table shows them.
    std::vector<std::string> shownNames(Pane pane) {
        std::vector<std::string> names;
        for (const FileRow& row : tables.at(pane)->tableModel().rows())
            names.push_back(row.name());
        return names;
    }

    void select(Pane pane, std::set<std::string> ids) {
        if (pane == Pane::local)
            workspace->setLocalSelection(std::move(ids));
        else
            workspace->setRemoteSelection(std::move(ids));
        push(pane);
    }

    // Before any widget.
    QApplication& application = widgetApplication();
    TemporaryFolder folder;
    ScopedEnvironment environment;
    QWidget window;
    QLineEdit* outside = new QLineEdit;
    WidgetWorkspaceWindow* adapter = nullptr;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<RecordingFileOperations> operations;
    std::map<Pane, std::vector<FileRowComparator>> sorting;
    std::map<Pane, std::unique_ptr<BrowserTable>> tables;
};

} // namespace tervalane::testing
