#include "kit/HalvexWebsiteDestination.h"
#include "kit/ui/HalvexGlyphs.h"
#include "kit/ui/HalvexSystemSymbols.h"
#include "testing/QtApplication.h"

#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <gtest/gtest.h>

using namespace halvex;

// Qt's GUI module keeps its font engines in process-wide caches that it never
// frees at exit; the leak checker of the test build would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\n";
}

namespace {

QImage pixels(const QIcon& icon, int edge, QIcon::Mode mode = QIcon::Normal) {
    return icon.pixmap(QSize(edge, edge), 1.0, mode).toImage();
}

// The colours of the drawing's opaque pixels.
QSet<QRgb> inkOf(const QImage& image) {
    QSet<QRgb> ink;
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (qAlpha(plain.pixel(x, y)) == 255)
                ink.insert(plain.pixel(x, y) & 0xFFFFFF);
    return ink;
}

struct Glyphs : ::testing::Test {
    Glyphs() {
        // Qt's theme icon cache is a static that the application's clean-up
        // empties; made before the test's static application object, it
        // outlives that clean-up at exit.
        QIcon::fromTheme(QString());
        tervalane::testing::qtApplication<QApplication>();
    }
    ~Glyphs() override { QApplication::setPalette(QPalette()); }
};

} // namespace

TEST_F(Glyphs, ASymbolNameShowsItsDrawingAtTheSizeAsked) {
    const QIcon trash = HalvexGlyphs::image("trash", 16);
    ASSERT_FALSE(trash.isNull());
    EXPECT_EQ(trash.availableSizes(), QList<QSize>{QSize(16, 16)});
    EXPECT_EQ(pixels(trash, 16).size(), QSize(16, 16));
    // Never larger than the size asked for.
    EXPECT_EQ(pixels(trash, 64).size(), QSize(16, 16));
    EXPECT_EQ(pixels(HalvexGlyphs::image("delete", 16), 16), pixels(trash, 16));
    EXPECT_NE(pixels(HalvexGlyphs::image("add", 16), 16), pixels(trash, 16));
}

TEST_F(Glyphs, EverySymbolOfTheSetHasADrawing) {
    for (const char* symbol : {"arrow.down.circle",
                               "arrow.triangle.2.circlepath",
                               "bubble.left.and.bubble.right",
                               "cable.connector",
                               "checkmark",
                               "display.resize",
                               "doc.on.doc",
                               "doc.text",
                               "envelope",
                               "folder.badge.gearshape",
                               "folder.fill",
                               "checkmark.square",
                               "square",
                               "gearshape",
                               "info.circle",
                               "magnifyingglass",
                               "minus",
                               "pencil",
                               "plus",
                               "questionmark.circle",
                               "square.and.arrow.up",
                               "star",
                               "terminal",
                               "trash",
                               "xmark"}) {
        const QImage image = pixels(HalvexGlyphs::image(symbol, 24), 24);
        EXPECT_FALSE(inkOf(image).isEmpty()) << symbol;
        EXPECT_NE(HalvexGlyphs::resolvedName(symbol), symbol);
    }
}

TEST_F(Glyphs, NothingForNoSizeOrNoDrawing) {
    for (const int size : {0, -1, -16})
        EXPECT_TRUE(HalvexGlyphs::image("trash", size).isNull()) << size;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_TRUE(HalvexGlyphs::image("no-such-drawing", 16).isNull());
        EXPECT_EQ(HalvexGlyphs::cachedOriginalSize("no-such-drawing"), std::nullopt);
    }
}

TEST_F(Glyphs, AnInvalidVectorFallsBackToItsBitmap) {
    const QIcon icon = HalvexGlyphs::image("broken", 24);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(HalvexGlyphs::cachedOriginalSize("broken"), QSize(12, 12));
    EXPECT_FALSE(inkOf(pixels(icon, 24)).isEmpty());
}

TEST_F(Glyphs, SizesAreTheRequestsNotTheCachedDrawings) {
    const QIcon small = HalvexGlyphs::image("pencil", 16);
    const QIcon large = HalvexGlyphs::image("pencil", 32);
    EXPECT_EQ(pixels(small, 16).size(), QSize(16, 16));
    EXPECT_EQ(pixels(large, 32).size(), QSize(32, 32));
    EXPECT_EQ(HalvexGlyphs::cachedOriginalSize("edit"), QSize(24, 24));
}

TEST_F(Glyphs, DrawingsTakeThePalettesTextColour) {
    struct Case {
        QColor text;
        QColor disabled;
    };
    for (const Case& c : {Case{Qt::black, Qt::gray}, Case{Qt::white, Qt::darkGray},
                          Case{QColor(200, 30, 40), QColor(90, 90, 90)}}) {
        QPalette palette;
        palette.setColor(QPalette::Active, QPalette::WindowText, c.text);
        palette.setColor(QPalette::Disabled, QPalette::WindowText, c.disabled);
        QApplication::setPalette(palette);
        const QIcon icon = HalvexGlyphs::image("collection", 24);
        EXPECT_EQ(inkOf(pixels(icon, 24)), QSet<QRgb>{c.text.rgb() & 0xFFFFFF})
            << c.text.name().toStdString();
        EXPECT_EQ(inkOf(pixels(icon, 24, QIcon::Disabled)),
                  QSet<QRgb>{c.disabled.rgb() & 0xFFFFFF});
    }
}

TEST_F(Glyphs, SystemSymbolsComeFromTheThemeOrTheStyle) {
    const QStringList names = HalvexSystemSymbols::names();
    for (const char* symbol : {"doc.on.doc", "sidebar.left", "ladybug", "hand.raised"})
        EXPECT_TRUE(names.contains(symbol)) << symbol;
    // Without a desktop theme every name still has the style's icon.
    for (const QString& symbol : names)
        EXPECT_FALSE(HalvexSystemSymbols::icon(symbol).isNull()) << symbol.toStdString();
    EXPECT_TRUE(HalvexSystemSymbols::icon("no.such.symbol").isNull());
    for (const HalvexWebsiteDestination destination : HalvexWebsiteDestination::allCases()) {
        const QString symbol = QString::fromUtf8(destination.menuSymbolName());
        EXPECT_TRUE(names.contains(symbol)) << symbol.toStdString();
    }
}

TEST_F(Glyphs, AGlyphComesBeforeTheSystemSymbol) {
    EXPECT_EQ(pixels(HalvexSystemSymbols::glyphOrSymbol("trash", 16), 16),
              pixels(HalvexGlyphs::image("trash", 16), 16));
    const QIcon folder = HalvexSystemSymbols::glyphOrSymbol("folder", 16);
    EXPECT_FALSE(folder.isNull());
    EXPECT_EQ(pixels(folder, 16), pixels(HalvexSystemSymbols::icon("folder"), 16));
    EXPECT_TRUE(HalvexSystemSymbols::glyphOrSymbol("no.such.symbol", 16).isNull());
}
