/*
 * Checks how files are read into a PreviewContent and how a PreviewWindow shows them. The loader
 * test writes a table of sample files into a temporary folder and compares kind, name and details
 * of what comes back. The window test drives a WorkspaceModel the way the program would: it sets
 * the preview URL, calls update(), then lets the event loop run until the content has arrived.
 */
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "ui/preview/PreviewWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

// Qt's GUI module and fontconfig keep font caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this function by its C name. Each line of the string names a module
    // whose leaks are left out of the report.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane::testing {
namespace {

// Built on the first call and shared by later ones, as Qt allows one application object per
// process. QApplication keeps references to argc and argv, so these are static too. The object is
// never deleted.
QApplication& application() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* made = new QApplication(argc, argv);
    return *made;
}

// A failed ASSERT returns from this helper only; the calling test records the failure but goes on.
// QFile closes in its destructor, so the bytes are written out by the time the caller reads the
// path.
void write(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Encoded in memory at 40 by 30 pixels, the size that the red.png case expects back.
QByteArray smallPNG() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(PreviewContent, ReadsWhatIsSafeToShow) {
    application();
    TemporaryFolder folder;
    // 1 MiB of text whose last character is cut by the limit.
    QByteArray longText(PreviewContent::textLimit - 1, 'a');
    // The é takes two bytes. After textLimit - 1 letters its first byte is the last one within the
    // limit and its second falls outside, so the expected text is the letters alone, without half
    // a character.
    longText += "\xc3\xa9 and more";

    struct Case {
        const char* name;
        QByteArray bytes;
        PreviewContent::Kind kind;
        // Empty where a case gives nullptr, so the loop tests it before calling.
        std::function<void(const PreviewContent&)> expect;
    };
    const std::vector<Case> cases{
        {"red.png", smallPNG(), PreviewContent::Kind::image,
         [](const PreviewContent& shown) {
             EXPECT_EQ(shown.image.size(), QSize(40, 30));
         }},
        // A header promising 100 million pixels is not decoded.
        {"huge.ppm", QByteArray("P6\n10000 10000\n255\n") + QByteArray(64, '\0'),
         PreviewContent::Kind::none, nullptr},
        {"broken.png", smallPNG().left(40), PreviewContent::Kind::none, nullptr},
        {"notes.txt", QByteArray("caf\xc3\xa9 \xff\xfe end\n"), PreviewContent::Kind::text,
         [](const PreviewContent& shown) {
             // 0xFF and 0xFE never occur in UTF-8, so each becomes one U+FFFD while the valid é
             // survives.
             EXPECT_EQ(shown.text, QString::fromUtf8("café \uFFFD\uFFFD end\n"));
             EXPECT_FALSE(shown.truncated);
         }},
        {"long.txt", longText, PreviewContent::Kind::text,
         [](const PreviewContent& shown) {
             EXPECT_TRUE(shown.truncated);
             EXPECT_EQ(shown.text, QString(PreviewContent::textLimit - 1, QLatin1Char('a')));
         }},
        {"program.bin",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\0\0\0\0\0",
                    12) +
             QByteArray(500, '\0'),
         PreviewContent::Kind::none,
         [](const PreviewContent& shown) {
             // 12 header bytes, given with an explicit length because they contain zeros, plus 500
             // more make 512. Size and type are expected even when there is no preview.
             EXPECT_EQ(shown.size, 512);
             EXPECT_FALSE(shown.typeText.isEmpty());
         }},
    };
    for (const Case& file : cases) {
        SCOPED_TRACE(file.name);
        const std::string path = folder.file(file.name);
        write(path, file.bytes);
        const PreviewContent shown = loadPreviewContent(path);
        EXPECT_EQ(shown.kind, file.kind);
        EXPECT_EQ(shown.name, QString::fromUtf8(file.name));
        if (file.expect)
            file.expect(shown);
    }
    // A file that cannot be opened gives kind none, not an exception.
    EXPECT_EQ(loadPreviewContent(folder.file("missing.txt")).kind, PreviewContent::Kind::none);
}

class PreviewWindowTest : public ::testing::Test {
protected:
    // The application must exist before the first QWidget is made, and the home folder is set
    // before the workspace is built.
    PreviewWindowTest() {
        application();
        environment.home(folder.path());
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        parent = std::make_unique<QWidget>();
        window = new PreviewWindow(*workspace, parent.get());
    }

    // Waits up to five seconds while processing events. The name is compared as well, since
    // content from the file shown before may still be there: for "/tmp/x/b.png" it waits for
    // "b.png".
    void showFile(const std::string& path) {
        workspace->setPreviewURL(path);
        window->update();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return window->content() &&
                       window->content()->name.toStdString() == path.substr(path.rfind('/') + 1);
            },
            5000));
    }

    TemporaryFolder folder;
    ScopedEnvironment environment;
    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<QWidget> parent;
    // Not deleted here but left to its Qt parent. Members are destroyed in reverse order, so
    // parent goes before the workspace that the window refers to.
    PreviewWindow* window;
};

TEST_F(PreviewWindowTest, FollowsThePreviewFileAndClosingClearsIt) {
    write(folder.file("a.txt"), "first");
    write(folder.file("b.png"), smallPNG());
    showFile(folder.file("a.txt"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("a.txt — Preview"));
    EXPECT_EQ(window->content()->text, QStringLiteral("first"));

    showFile(folder.file("b.png"));
    EXPECT_EQ(window->content()->kind, PreviewContent::Kind::image);

    // The user closes the window: the workspace lets the file go.
    window->close();
    // No update() call comes before this check: closing alone has to clear the URL.
    EXPECT_FALSE(workspace->previewURL());

    // The workspace ends the preview: the window closes and writes nothing back.
    showFile(folder.file("a.txt"));
    EXPECT_TRUE(window->isVisible());
    workspace->setPreviewURL(std::nullopt);
    window->update();
    EXPECT_FALSE(window->isVisible());
    // A preview that the workspace ended must not keep the next one from opening. Nothing waits
    // for the content here, so the window has to be visible as soon as update() returns.
    workspace->setPreviewURL(folder.file("b.png"));
    window->update();
    EXPECT_TRUE(window->isVisible());
}

} // namespace
} // namespace tervalane::testing
