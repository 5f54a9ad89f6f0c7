#pragma once

#include "platform/ApplicationSupportFolder.h"
#include "testing/ApplicationSupportInTemporaryFolder.h"
#include "ui/browser/FileClipboard.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/SlowPreviewTesting.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QUrl>
#include <filesystem>

namespace tervalane::testing {

// Drop inboxes live in the application-support folder, which a process
// resolves once: one temporary folder for the whole program.
class PinnedApplicationSupport : public ApplicationSupportInTemporaryFolder {
public:
    void SetUp() override {
        ApplicationSupportInTemporaryFolder::SetUp();
        (void)platform::applicationSupportFolder();
    }
};

// Never destroyed: tearing the application down among the exit handlers
// would meet Qt's own statics already gone.
inline QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

inline bool noDrops() {
    const std::string drops = platform::applicationSupportFolder() + "/Tervalane/Drops";
    return !std::filesystem::exists(drops) || std::filesystem::is_empty(drops);
}

// Made before the test driver, which would otherwise make a plain
// QCoreApplication: the clipboard needs the widget application.
struct WidgetApplicationFirst {
    WidgetApplicationFirst() { (void)widgetApplication(); }
};

// A root with its queue restored and a local folder, connected to OpenSSH,
// whose folder holds a file, a folder with a file, a link and the slow
// preview's big file.
class ClipboardTest : private WidgetApplicationFirst, public SlowPreviewTest {
protected:
    using Pane = WorkspaceModel::Pane;

    ClipboardTest() {
        std::filesystem::create_directories(disk("d"));
        writeTextFile(disk("a.txt"), "alpha");
        writeTextFile(disk("d/inside"), "inside");
        std::filesystem::create_symlink("a.txt", disk("l"));
        std::filesystem::create_directories(localFolder);
        writeTextFile(localFolder + "/local.txt", "here");
        restoring = root->restoreQueue();
        EXPECT_TRUE(driver.runUntil([&] { return root->journalReady(); }));
        EXPECT_EQ(LocalChoice(*root, localFolder).outcome(driver), "success");
        root->refresh(Pane::remote);
        EXPECT_TRUE(driver.runUntil([&] { return !root->remoteBusy(); }));
    }

    std::string disk(const std::string& name) const { return server.server().rootFile(name); }
    static FileRow row(const WorkspaceModel& workspace, Pane pane, const std::string& name) {
        for (const FileRow& listed :
             pane == Pane::remote ? workspace.remoteRows() : workspace.localRows())
            if (listed.name() == name)
                return listed;
        ADD_FAILURE() << "no row " << name;
        return FileRow("", "", EntryKind::unknown);
    }
    FileRow remoteRow(const std::string& name) const { return row(*root, Pane::remote, name); }
    static QClipboard& clipboard() { return *QGuiApplication::clipboard(); }

    const std::string localFolder = folder.file("local");
    QCoro::Task<> restoring;
};

} // namespace tervalane::testing
