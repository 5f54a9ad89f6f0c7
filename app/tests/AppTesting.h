#pragma once

#include <QApplication>

namespace tervalane::testing {

// Never destroyed: once a window was shown, tearing the application down
// among the exit handlers would meet Qt's own statics already gone.
inline QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

} // namespace tervalane::testing
