#include "kit/HalvexDiagnostics.h"
#include "kit/ui/HalvexGlyphs.h"
#include "testing/QtApplication.h"

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

using namespace halvex;

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\n";
}

// A build whose compiled-in drawings went missing shows none and says so once,
// instead of stopping the program.
TEST(HalvexImageResources, MissingDrawingsAreNoGlyphsAndOneLogLine) {
    tervalane::testing::qtApplication<QApplication>();
    Q_CLEANUP_RESOURCE(HalvexImageResources);
    ASSERT_FALSE(QDir(":/HalvexImageResources").exists());

    EXPECT_TRUE(HalvexGlyphs::image("trash", 16).isNull());
    EXPECT_TRUE(HalvexGlyphs::image("delete", 16).isNull());
    int reports = 0;
    for (const std::string& line : HalvexDiagnostics::shared().lines())
        reports += line.ends_with(
            "  unable to find bundle named HalvexImageResources_HalvexImageResources");
    EXPECT_EQ(reports, 1);
}
