#include "ui/browser/tests/FileClipboardTesting.h"

#include <QProcess>
#include <gtest/gtest.h>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\nleak:libxcb\nleak:libX11\n";
}

namespace tervalane {
namespace {

using Pane = WorkspaceModel::Pane;

[[maybe_unused]] auto* const applicationSupport =
    ::testing::AddGlobalTestEnvironment(new testing::PinnedApplicationSupport);

// The clipboard of a real X server, read and written by xclip as another
// application would.
class X11Clipboards : public testing::ClipboardTest {
protected:
    ~X11Clipboards() override {
        if (owner.state() != QProcess::NotRunning) {
            owner.kill();
            owner.waitForFinished();
        }
    }

    // What another client reads for the type; our process serves it meanwhile.
    QByteArray readBack(const QString& type) {
        QProcess reader;
        reader.start(QStringLiteral("xclip"),
                     {QStringLiteral("-o"), QStringLiteral("-selection"),
                      QStringLiteral("clipboard"), QStringLiteral("-t"), type});
        EXPECT_TRUE(driver.runUntil([&] { return reader.state() == QProcess::NotRunning; }));
        return reader.readAllStandardOutput();
    }

    QProcess owner;
};

TEST_F(X11Clipboards, ALocalCopyReadsBackAsAURIList) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_TRUE(FileClipboard::copy({row(*root, Pane::local, "local.txt")}, Pane::local, *root));
    const QByteArray expected =
        QUrl::fromLocalFile(QString::fromStdString(localFolder + "/local.txt")).toEncoded();
    EXPECT_EQ(readBack(QStringLiteral("text/uri-list")).trimmed(), expected);
    EXPECT_EQ(readBack(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + expected);
}

TEST_F(X11Clipboards, AnotherOwnerDropsTheClaim) {
    ASSERT_TRUE(FileClipboard::copy({remoteRow("a.txt")}, Pane::remote, *root));
    ASSERT_TRUE(FileClipboard::canPaste(Pane::remote, *root));
    // Another client takes the clipboard and keeps serving it until killed.
    owner.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                          QStringLiteral("clipboard")});
    ASSERT_TRUE(owner.waitForStarted());
    owner.write("somebody else's text");
    owner.closeWriteChannel();
    EXPECT_TRUE(driver.runUntil([&] { return !FileClipboard::canPaste(Pane::remote, *root); }));
    EXPECT_FALSE(FileClipboard::paste(Pane::remote, *root));
}

} // namespace
} // namespace tervalane
