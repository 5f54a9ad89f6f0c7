/*
 * Works out the window's minimum sizes by clamping a screen's available area, and picks the screen
 * to measure.
 */
#include "ui/main/MainWindowSizes.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace tervalane {

QSizeF MainWindowSizes::minimumContentSize(std::optional<QSizeF> available) {
    if (!available)
        return {900, 650};
    // The margin comes off first, then the limits apply: 800 by 600 gives 776 by 536.
    return {std::min(std::max(available->width() - 24, 560.0), 900.0),
            std::min(std::max(available->height() - 64, 460.0), 650.0)};
}

double MainWindowSizes::minimumBrowserWidth(std::optional<double> availableWidth,
                                            bool inspectorShown, bool localBrowserShown) {
    const double screen = availableWidth.value_or(1160);
    const double inspector = inspectorShown ? 240 : 0;
    const double panes = localBrowserShown ? 2 : 1;
    // With the inspector and both panes, 640 gives 187.5, raised to 220.
    return std::min(std::max((screen - 24 - inspector - (panes - 1)) / panes, 220.0), 350.0);
}

QScreen* MainWindowSizes::mainScreen() {
    if (QWindow* focused = QGuiApplication::focusWindow(); focused && focused->screen())
        return focused->screen();
    return QGuiApplication::primaryScreen();
}

// A widget has no window handle until its native window exists, so mainScreen() answers before
// that.
QScreen* MainWindowSizes::screenOf(const QWidget* window) {
    if (window && window->windowHandle() && window->windowHandle()->screen())
        return window->windowHandle()->screen();
    return mainScreen();
}

} // namespace tervalane
