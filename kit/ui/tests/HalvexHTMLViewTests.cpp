#include "kit/ui/HalvexHTMLView.h"
#include "testing/QtApplication.h"
#include "testing/TemporaryFolder.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QInputDevice>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <gtest/gtest.h>

using namespace halvex;

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\n";
}

namespace {

QString dataURL(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + QString::fromLatin1(png.toBase64());
}

QImage filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A shown view whose clicked links are recorded; the opener answers `opens`.
struct View {
    explicit View(const QString& fragment, bool opens = true) {
        // Qt's list of input devices is a static that the test's pointing
        // device leaves at exit; made before the test's static application
        // object, it outlives the application.
        QInputDevice::devices();
        tervalane::testing::qtApplication<QApplication>();
        view = std::make_unique<HalvexHTMLView>(fragment, [this, opens](const QUrl& url) {
            opened.append(url);
            return opens;
        });
        view->resize(400, 300);
        view->show();
        view->browser()->document()->documentLayout()->documentSize();
    }

    qreal pageHeight() const { return view->browser()->document()->size().height(); }
    QVariant load(const QString& address) const {
        return view->browser()->loadResource(QTextDocument::ImageResource, QUrl(address));
    }

    std::unique_ptr<HalvexHTMLView> view;
    QList<QUrl> opened;
};

} // namespace

TEST(HalvexHTMLView, ThePageWrapsTheFragmentVerbatim) {
    const QString page = HalvexHTMLView::page("<p>a & b</p>");
    EXPECT_TRUE(page.startsWith("<html><head><meta charset=\"utf-8\">\n<meta "
                                "http-equiv=\"Content-Security-Policy\" content=\"default-src "
                                "'none'; style-src 'unsafe-inline'; img-src data:; form-action "
                                "'none'; base-uri 'none'\">\n<style>"));
    EXPECT_TRUE(page.endsWith("</style>\n</head><body><p>a & b</p></body></html>"));
}

TEST(HalvexHTMLView, OnlyDataImagesLoad) {
    tervalane::testing::TemporaryFolder folder;
    const QString file = QString::fromStdString(folder.file("red.png"));
    ASSERT_TRUE(filled({60, 60}, Qt::red).save(file));
    const QString data = dataURL(filled({60, 60}, Qt::green));
    const qreal empty = View("").pageHeight();

    struct Case {
        QString source;
        bool loads;
    };
    for (const Case& c :
         {Case{data, true}, Case{"DATA:" + data.mid(5), true},
          Case{"data:text/plain;base64," + data.mid(22), false},
          Case{"https://www.example.com/image.png", false},
          Case{QUrl::fromLocalFile(file).toString(), false}, Case{file, false},
          Case{"red.png", false},
          Case{":/qt-project.org/styles/commonstyle/images/file-16.png", false},
          Case{"qrc:/qt-project.org/styles/commonstyle/images/file-16.png", false}}) {
        SCOPED_TRACE(c.source.left(60).toStdString());
        const View view("<img src=\"" + c.source + "\">");
        // Asked, and refusing with an empty value rather than none, after
        // which the document would read files itself.
        const QVariant loaded = view.load(c.source);
        EXPECT_TRUE(loaded.isValid());
        EXPECT_EQ(!qvariant_cast<QImage>(loaded).isNull(), c.loads);
        EXPECT_EQ(view.pageHeight() > empty + 30, c.loads) << view.pageHeight() << " " << empty;
        const QImage shown = view.view->grab().toImage();
        EXPECT_EQ(shown.pixelColor(12 + 30, 12 + 30) == QColor(Qt::green), c.loads);
    }
}

TEST(HalvexHTMLView, ImagesBeyondTheCapsDoNotLoad) {
    const View view("");
    EXPECT_TRUE(
        qvariant_cast<QImage>(view.load(dataURL(filled({5000, 4000}, Qt::green)))).isNull());
    const QString padded = "data:image/png;base64," + QString(3 * 1024 * 1024, 'A');
    EXPECT_TRUE(qvariant_cast<QImage>(view.load(padded)).isNull());
    EXPECT_FALSE(
        qvariant_cast<QImage>(view.load(dataURL(filled({1000, 800}, Qt::green)))).isNull());
}

TEST(HalvexHTMLView, OnlySecureWebLinksOpen) {
    struct Case {
        const char* href;
        bool opens;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"https://www.example.com/news?id=4", true},
             {"HTTPS://www.example.com/", true},
             {"https://example.com", true},
             {"http://www.example.com/", false},
             {"mailto:someone@example.com", false},
             {"https:///path", false},
             {"https://user@www.example.com/", false},
             {"https://user:secret@www.example.com/", false},
             {"https://:secret@www.example.com/", false},
             {"ftp://www.example.com/", false},
             {"javascript:alert(1)", false},
             {"file:///etc/passwd", false},
             {"news.html", false},
             {"#top", false},
         }) {
        SCOPED_TRACE(c.href);
        View view("<p>News</p>");
        const QString before = view.view->browser()->toPlainText();
        emit view.view->browser()->anchorClicked(QUrl(c.href));
        EXPECT_EQ(view.opened, c.opens ? QList<QUrl>{QUrl(c.href)} : QList<QUrl>{});
        EXPECT_EQ(view.view->browser()->toPlainText(), before);
        EXPECT_TRUE(view.view->browser()->source().isEmpty());
        EXPECT_EQ(view.view->findChild<QMessageBox*>(), nullptr);
    }
}

TEST(HalvexHTMLView, AClickedLinkOpensInTheBrowserAndThePageStays) {
    View view("<p><a href=\"https://www.example.com/a\">Read the whole story here</a></p>");
    QTextBrowser* browser = view.view->browser();
    QTextCursor cursor(browser->document());
    cursor.setPosition(4);
    const QPoint inside = browser->cursorRect(cursor).center();
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, inside);
    EXPECT_EQ(view.opened, QList<QUrl>{QUrl("https://www.example.com/a")});
    EXPECT_EQ(browser->toPlainText(), "Read the whole story here");
}

TEST(HalvexHTMLView, ALinkTheSystemCannotOpenIsReported) {
    View view("<p>News</p>", false);
    emit view.view->browser()->anchorClicked(QUrl("https://www.example.com/"));
    auto* alert = view.view->findChild<QMessageBox*>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Link Could Not Be Opened");
    EXPECT_EQ(alert->informativeText(), "Check that a web browser is available.");
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    alert->close();
}

TEST(HalvexHTMLView, ScriptsDoNotRun) {
    View view("<p>Before</p><script>document.write('Injected'); "
              "location.href='https://www.example.com/';</script><p>After</p>"
              "<img src=\"x\" onerror=\"location.href='https://www.example.com/'\">");
    const QString text = view.view->browser()->toPlainText();
    EXPECT_FALSE(text.contains("Injected"));
    EXPECT_TRUE(text.contains("Before"));
    EXPECT_TRUE(text.contains("After"));
    EXPECT_TRUE(view.opened.isEmpty());
    EXPECT_TRUE(view.view->browser()->source().isEmpty());
}
