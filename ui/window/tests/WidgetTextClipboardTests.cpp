/*
 * Copies a file's path through the workspace model and reads the result back from Qt's own
 * clipboard. The fixture points the home at a temporary folder and gives the model a
 * WidgetTextClipboard, so the whole way from row to system clipboard is covered.
 */
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/window/WidgetTextClipboard.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <gtest/gtest.h>
#include <memory>

namespace tervalane {
namespace {

QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

class WidgetTextClipboardTest : public ::testing::Test {
protected:
    WidgetTextClipboardTest() {
        environment.home(folder.path());
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        workspace->setTextClipboard(std::make_shared<WidgetTextClipboard>());
    }

    // The initializer runs before the constructor body, so the application exists before the
    // clipboard is used. The model comes last and is therefore destroyed before the environment
    // and the folder.
    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    std::unique_ptr<WorkspaceModel> workspace;
};

TEST_F(WidgetTextClipboardTest, CopyPathReplacesEveryFormatAndALocalAddressCopiesNothing) {
    // The clipboard takes ownership of this object. The HTML is there to show later that a copied
    // path leaves no older format behind.
    auto* before = new QMimeData;
    before->setText("earlier");
    before->setHtml("<b>earlier</b>");
    QGuiApplication::clipboard()->setMimeData(before);

    FileRow row("id", "a file", EntryKind::file, 1);
    row.localURL = "/somewhere/a file";
    workspace->setLocalRows({row});
    workspace->copyLocation(row, WorkspaceModel::Pane::local, true);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "earlier");
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasHtml());

    workspace->copyLocation(row, WorkspaceModel::Pane::local, false);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/somewhere/a file");
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasHtml());
}

} // namespace
} // namespace tervalane
