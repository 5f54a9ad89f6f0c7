#include "ui/window/TervalaneMenuLabel.h"

#include <QAction>
#include <QApplication>
#include <gtest/gtest.h>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application below is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

TEST(TervalaneMenuLabel, TheTitleIsShownAsGivenWithItsIcon) {
    widgetApplication();
    const struct {
        QString title;
        QString symbol;
        QString text;
        bool icon;
    } cases[] = {
        {"Refresh", "arrow.clockwise", "Refresh", true},
        {"Tom & Jerry’s &Files", "server.rack", "Tom && Jerry’s &&Files", true},
        {"files.example.com", "no.such.symbol", "files.example.com", false},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.title.toStdString());
        const TervalaneMenuLabel label{example.title, example.symbol};
        QAction action;
        label.applyTo(action);
        EXPECT_EQ(action.text(), example.text);
        EXPECT_EQ(action.iconText(), example.title) << "the icon is described by the title";
        EXPECT_EQ(!action.icon().isNull(), example.icon);
        EXPECT_TRUE(action.isIconVisibleInMenu());
    }
}

} // namespace
} // namespace tervalane
