#pragma once

#include <QSizeF>
#include <optional>

class QScreen;
class QWidget;

namespace tervalane {

// The window's size limits, worked out from a screen's available area
// (none: no screen at all) so they can be checked without one.
struct MainWindowSizes {
    // The smallest the window content may be made.
    static QSizeF minimumContentSize(std::optional<QSizeF> available);
    // The narrowest a browser pane may be made.
    static double minimumBrowserWidth(std::optional<double> availableWidth, bool inspectorShown,
                                      bool localBrowserShown);

    // The screen of the window with the keyboard focus, else the primary one.
    static QScreen* mainScreen();
    // The window's own screen when it is on one, else mainScreen().
    static QScreen* screenOf(const QWidget* window);
};

} // namespace tervalane
